/*
 * Exercises the ko filesystem helpers on real files: a test builds a small tree in a temporary
 * directory, calls a helper and then inspects the disk itself instead of relying on the return
 * code alone. Where the reason for a failure matters, stderr is captured and searched for the
 * "ret=" step number. The tests share only the process's working directory, which the first one
 * changes and sets back to the root.
 */
#include "ko.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// lstat examines the name itself, so a symlink counts as existing even when its target is gone.
bool exists(const std::string& p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// Mode "w" truncates, so calling this with an empty text empties an existing file. A failed
// assertion here leaves only this helper, not the calling test.
void touch(const std::string& p, const std::string& text = "x")
{
    FILE* f = fopen(p.c_str(), "w");
    ASSERT_NE(f, nullptr) << p;
    fputs(text.c_str(), f);
    fclose(f);
}

TEST(KoFs, RemoveRefusesRelativeAndAcceptsMissing)
{
    b500test::TempDir dir;
    touch(dir.file("keep"));
    // From here "keep" names an existing file, so the refusal below comes from the relative path
    // and not from a missing file.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    b500test::StderrCapture cap;
    EXPECT_EQ(ko_rmdir("keep", 1), -1);
    EXPECT_NE(cap.text().find("failed(ret=2)"), std::string::npos);
    EXPECT_TRUE(exists(dir.file("keep")));
    EXPECT_EQ(ko_rmdir(dir.file("missing").c_str(), 1), 0);
    EXPECT_EQ(ko_rmdir(nullptr, 1), -1);
    // Later tests must not inherit a working directory inside this test's temporary tree.
    ASSERT_EQ(chdir("/"), 0);
}

TEST(KoFs, RemoveNeverFollowsSymlinks)
{
    b500test::TempDir dir;
    std::string target = dir.file("target");
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    touch(target + "/precious");
    std::string tree = dir.file("tree");
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0755), 0);
    touch(tree + "/sub/file");
    ASSERT_EQ(symlink(target.c_str(), (tree + "/sub/link").c_str()), 0);
    std::string link = dir.file("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

    // Two cases: the argument is itself a link, and a link lies deeper in the tree. Both lead to
    // target, whose content must survive.
    EXPECT_EQ(ko_rmdir(link.c_str(), 1), 0);
    EXPECT_FALSE(exists(link));
    EXPECT_EQ(ko_rmdir(tree.c_str(), 1), 0);
    EXPECT_FALSE(exists(tree));
    EXPECT_TRUE(exists(target + "/precious"));
}

TEST(KoFs, FileWithoutForceStays)
{
    b500test::TempDir dir;
    touch(dir.file("f"));
    EXPECT_EQ(ko_rmdir(dir.file("f").c_str(), 0), -1);
    EXPECT_TRUE(exists(dir.file("f")));
}

TEST(KoFs, MakeDirectoriesLinksAndFiles)
{
    b500test::TempDir dir;
    std::string deep = dir.file("a/b/c");
    EXPECT_EQ(ko_mkdir(deep.c_str(), 0755), 0);
    struct stat st;
    ASSERT_EQ(stat(deep.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(ko_mkdir_parent(dir.file("x/y/file").c_str(), 0755), 0);
    EXPECT_TRUE(exists(dir.file("x/y")));
    EXPECT_FALSE(exists(dir.file("x/y/file")));

    EXPECT_EQ(ko_mkfifo(dir.file("p/fifo").c_str(), 0600), 0);
    ASSERT_EQ(lstat(dir.file("p/fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    EXPECT_EQ(ko_mksymlink("/nowhere", dir.file("l/link").c_str()), 0);
    // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
    char buf[64] = {0};
    ASSERT_GT(readlink(dir.file("l/link").c_str(), buf, sizeof buf - 1), 0);
    EXPECT_STREQ(buf, "/nowhere");

    std::string big(10000, 'q');
    touch(dir.file("src"), big);
    EXPECT_EQ(ko_install_file(dir.file("src").c_str(), dir.file("d/dst").c_str(), 0640), 0);
    EXPECT_EQ(b500test::readFile(dir.file("d/dst")), big);
    ASSERT_EQ(stat(dir.file("d/dst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(ko_install_file(dir.file("none").c_str(), dir.file("d/dst2").c_str(), 0640), -1);
}

TEST(KoFs, SysctlReadWrite)
{
    b500test::TempDir dir;
    std::string f = dir.file("ip_forward");
    touch(f, "0\n");
    EXPECT_EQ(ko_sysctl_readwrite(f.c_str(), nullptr, nullptr, "1", 1), 0);
    char buf[16] = {0};
    // Goes in as the capacity, 15, and comes back as the number of bytes read, 2 for "1\n". The
    // spare byte keeps buf terminated.
    int len = sizeof buf - 1;
    EXPECT_EQ(ko_sysctl_readwrite(f.c_str(), buf, &len, nullptr, 0), 0);
    EXPECT_EQ(len, 2);
    EXPECT_STREQ(buf, "1\n");

    struct Row {
        const char* path;
        bool read;
        const char* step;
    } rows[] = {{"", false, "ret=5"}, {"/no/such/file", true, "ret=11"}, {"/no/such/file", false, "ret=21"}};
    for (const Row& r : rows) {
        b500test::StderrCapture cap;
        // The call may write through len, so it is set again before each use.
        len = sizeof buf;
        int rc = r.read ? ko_sysctl_readwrite(r.path, buf, &len, nullptr, 0)
                        : ko_sysctl_readwrite(r.path, nullptr, nullptr, "1", 1);
        EXPECT_EQ(rc, -1) << r.path;
        EXPECT_NE(cap.text().find(r.step), std::string::npos) << r.path;
    }
    touch(f, "");
    len = sizeof buf;
    EXPECT_EQ(ko_sysctl_readwrite(f.c_str(), buf, &len, nullptr, 0), -1) << "an empty read fails";
}

}  // namespace
