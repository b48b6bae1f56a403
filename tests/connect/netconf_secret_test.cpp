// The protected form of secrets in net-conf: round trips, values that must
// not open, the key file and the strict base64 reader.
#include "cnetbase.h"
#include "netconf_secret.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

// Checks how net-conf secrets are stored: protectSecret turns clear text into an "enc1:" string,
// and revealSecret turns it back, returning 1 for an opened value, 0 for plain text passed through
// and -1 for a refusal. The fixture points B500_FAKEROOT at a temporary directory before each of
// its tests, so the key file is made there, and puts the variable back afterwards. The base64 and
// long-line tests at the end need no root and run without the fixture.
class SecretTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = getenv("B500_FAKEROOT");
        // Copied before setenv, which may invalidate the pointer from getenv. hadRoot_ keeps an
        // unset variable apart from an empty one, so TearDown can restore either state.
        saved_ = old ? old : "";
        hadRoot_ = old != nullptr;
        setenv("B500_FAKEROOT", root_.path().c_str(), 1);
    }
    void TearDown() override
    {
        if (hadRoot_)
            setenv("B500_FAKEROOT", saved_.c_str(), 1);
        else
            unsetenv("B500_FAKEROOT");
    }
    b500test::TempDir root_;
    std::string saved_;
    bool hadRoot_ = false;
};

TEST_F(SecretTest, RoundTripsEverySecretAndHidesIt)
{
    const std::string longest(netconf::kSecretMax, 'x');
    const struct {
        const char* name;
        std::string clear;
    } rows[] = {
        {"one byte", "!"},
        {"quote-backslash", "pa\"ss\\word'"},
        {"newline-tab-hash", "line\nnext\tand # not a comment"},
        {"non-ascii", "p\xC3\xA4ss\xE2\x82\xAC"},
        {"longest", longest},
    };
    for (const auto& r : rows) {
        std::string stored;
        ASSERT_TRUE(netconf::protectSecret("ppp_auth_pass", r.clear.c_str(), &stored)) << r.name;
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(stored.rfind("enc1:", 0), 0u) << r.name;
        EXPECT_LE(stored.size(), netconf::kSecretTextMax) << r.name;
        // The one-byte row uses "!" because it is outside the base64 alphabet; a letter could turn
        // up in the encoded text by chance.
        EXPECT_EQ(stored.find(r.clear), std::string::npos) << r.name;
        // It fits a net-conf line as it stands.
        char* buf = nullptr;
        size_t len = 0;
        FILE* mem = open_memstream(&buf, &len);
        EXPECT_EQ(CNetBase::writeFileLineLong(mem, "ppp_auth_pass", stored.c_str()), 0) << r.name;
        // buf and len are only up to date after a flush or close, and the buffer is then the
        // caller's to free.
        fclose(mem);
        free(buf);
        char out[netconf::kSecretMax + 1];
        EXPECT_EQ(netconf::revealSecret("ppp_auth_pass", stored.c_str(), out, sizeof out), 1) << r.name;
        EXPECT_EQ(std::string(out), r.clear) << r.name;
        std::string again;
        ASSERT_TRUE(netconf::protectSecret("ppp_auth_pass", r.clear.c_str(), &again));
        EXPECT_NE(again, stored) << r.name << ": a fresh nonce each time";
    }
    // Starts non-empty to show that an empty secret clears the output and still succeeds, with no
    // "enc1:" prefix.
    std::string stored = "left";
    EXPECT_TRUE(netconf::protectSecret("ppp_auth_pass", "", &stored));
    EXPECT_EQ(stored, "");
    // One byte over kSecretMax is refused, while the "longest" row above, exactly at the limit,
    // passes.
    EXPECT_FALSE(netconf::protectSecret("ppp_auth_pass", (longest + "y").c_str(), &stored));
    EXPECT_EQ(stored, "");
}

TEST_F(SecretTest, ClearValuesReadOnceAndDamagedOnesGiveNothing)
{
    char out[netconf::kSecretMax + 1];
    // Text without the prefix comes back unchanged, and the 0 tells the caller that it was stored
    // in clear.
    EXPECT_EQ(netconf::revealSecret("ppp_auth_pass", "older clear text", out, sizeof out), 0);
    EXPECT_STREQ(out, "older clear text");

    std::string good;
    ASSERT_TRUE(netconf::protectSecret("ppp_auth_pass", "secret", &good));
    std::string flipped = good;
    // Index 10 lies past the five characters of "enc1:", and A and B are both base64 letters, so
    // the text still decodes and the refusal has to come from the later check of the contents.
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    // The rows fail at different stages. Cutting 4 characters removes one whole base64 group, and
    // the 12 bytes of the last row encode to 16 valid characters, so neither is caught by a bad
    // text length.
    const struct {
        const char* name;
        std::string stored;
        const char* key;
    } rows[] = {
        {"bit flipped", flipped, "ppp_auth_pass"},
        {"other key name", good, "ppp_auth_user"},
        {"cut", good.substr(0, good.size() - 4), "ppp_auth_pass"},
        {"prefix only", "enc1:", "ppp_auth_pass"},
        {"not base64", "enc1:****", "ppp_auth_pass"},
        {"too short for a tag", "enc1:" + netconf::base64Encode(reinterpret_cast<const unsigned char*>("0123456789ab"), 12),
         "ppp_auth_pass"},
    };
    for (const auto& r : rows) {
        // Filled anew for each row, so the empty string below proves that the failing call cleared
        // the buffer.
        snprintf(out, sizeof out, "junk");
        EXPECT_EQ(netconf::revealSecret(r.key, r.stored.c_str(), out, sizeof out), -1) << r.name;
        EXPECT_STREQ(out, "") << r.name;
    }
}

TEST_F(SecretTest, KeyIsMadeOncePrivateAndNeverShared)
{
    std::string stored;
    ASSERT_TRUE(netconf::protectSecret("ppp_auth_pass", "secret", &stored));
    const std::string key = netconf::secretKeyPath();
    EXPECT_EQ(key, root_.path() + "/var/lib/netagent/netconf.key");
    struct stat st;
    ASSERT_EQ(stat(key.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(stat((root_.path() + "/var/lib/netagent").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Another unit root has a key of its own: the value does not open there.
    b500test::TempDir other;
    // The root is looked up again on later calls, so changing the variable is enough to switch
    // keys. Switching back must open the value again, which shows the first key was left intact.
    setenv("B500_FAKEROOT", other.path().c_str(), 1);
    char out[64];
    EXPECT_EQ(netconf::revealSecret("ppp_auth_pass", stored.c_str(), out, sizeof out), -1);
    setenv("B500_FAKEROOT", root_.path().c_str(), 1);
    EXPECT_EQ(netconf::revealSecret("ppp_auth_pass", stored.c_str(), out, sizeof out), 1);

    // A key directory open to others is not trusted.
    b500test::TempDir open;
    ASSERT_EQ(mkdir((open.path() + "/var").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((open.path() + "/var/lib").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((open.path() + "/var/lib/netagent").c_str(), 0700), 0);
    // A separate chmod is needed because mkdir applies the umask: 0777 under umask 022 would
    // become 0755.
    chmod((open.path() + "/var/lib/netagent").c_str(), 0777);
    setenv("B500_FAKEROOT", open.path().c_str(), 1);
    EXPECT_FALSE(netconf::protectSecret("ppp_auth_pass", "secret", &stored));
    EXPECT_EQ(netconf::revealSecret("ppp_auth_pass", "enc1:AAAA", out, sizeof out), -1);
}

TEST(SecretBase64, StrictReader)
{
    // Refused are missing padding, a lone character (6 bits, less than a byte), data after or
    // inside padding, and white space. "YWJ\n" is four characters long, so its length alone does
    // not give it away.
    const struct {
        const char* text;
        bool ok;
        const char* bytes;
    } rows[] = {
        {"", true, ""},           {"YQ==", true, "a"},      {"YWI=", true, "ab"},     {"YWJj", true, "abc"},
        {"YQ", false, nullptr},   {"Y===", false, nullptr}, {"YQ==YWJj", false, nullptr},
        {"YW=j", false, nullptr}, {"YW J", false, nullptr}, {"YWJ\n", false, nullptr},
    };
    for (const auto& r : rows) {
        std::string out;
        EXPECT_EQ(netconf::base64Decode(r.text, &out), r.ok) << r.text;
        // bytes is null in the refused rows and must not be compared with a string.
        if (r.ok)
            EXPECT_EQ(out, r.bytes) << r.text;
    }
    const unsigned char all[] = {0, 1, 0xFE, 0xFF, 0x80};
    std::string back;
    ASSERT_TRUE(netconf::base64Decode(netconf::base64Encode(all, sizeof all).c_str(), &back));
    // The length is passed because the first byte is zero; without it the expected string would be
    // empty.
    EXPECT_EQ(back, std::string(reinterpret_cast<const char*>(all), sizeof all));
}

}  // namespace

namespace {

TEST(NetConfLongLines, LongValuesOnlyThroughTheLongForm)
{
    // Exactly the longest value allowed: the short writer refuses it, the long one takes it but
    // refuses one character more.
    const std::string value(CNetBase::kLongValueMax, 'v');
    char* buf = nullptr;
    size_t len = 0;
    FILE* mem = open_memstream(&buf, &len);
    EXPECT_EQ(CNetBase::writeFileLine(mem, "k", value.c_str()), -1);
    EXPECT_EQ(CNetBase::writeFileLineLong(mem, "k", (value + "v").c_str()), -1);
    EXPECT_EQ(CNetBase::writeFileLineLong(mem, "k", value.c_str()), 0);
    EXPECT_EQ(CNetBase::writeFileLineLong(mem, "next", "1"), 0);
    fclose(mem);
    char k[128], v[CNetBase::kLongValueMax + 1];
    FILE* in = fmemopen(buf, len, "r");
    // The accepted value is the first line read, so the two refused writes left no line ahead of
    // it.
    EXPECT_EQ(CNetBase::readFileLineLong(in, k, v), 0);
    EXPECT_EQ(std::string(v), value);
    EXPECT_EQ(CNetBase::readFileLineLong(in, k, v), 0);
    EXPECT_STREQ(k, "next");
    fclose(in);
    in = fmemopen(buf, len, "r");
    char shortV[128];
    // Read from the start again, the same long line must give an error in the short reader, not a
    // shortened value.
    EXPECT_EQ(CNetBase::readFileLine(in, k, shortV), -1);
    fclose(in);
    free(buf);
}

}  // namespace
