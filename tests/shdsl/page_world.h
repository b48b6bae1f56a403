// The world of a page test: a private unit root (B500_FAKEROOT), the fake
// engine reset, and the keypad answered from a script instead of the screen.
#pragma once

#include "ckeypadfactory.h"
#include "config_text.h"
#include "cshdsl_setup.h"
#include "fake_engine.h"
#include "test_env.h"
#include "xmlprofile.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QString>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace b500test {

struct KeypadRequest {
    QString title;
    QString text;
    CKeyPadFactory::KeyPadType type;
    int min;
    int max;
};

class PageWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("B500_FAKEROOT", root.path().c_str(), 1);
        FakeEngine::instance().reset();
        clearStubShdslCbCalls();
        CKeyPadFactory::setScriptedAnswer([this](const QString& title, const QString& text,
                                                 CKeyPadFactory::KeyPadType type, int min, int max) {
            requests.push_back({title, text, type, min, max});
            std::optional<QString> a;  // no answer left: Cancel
            if (!answers.empty()) {
                a = answers.front();
                answers.pop_front();
            }
            return a;
        });
    }
    void TearDown() override
    {
        CKeyPadFactory::setScriptedAnswer(nullptr);
        unsetenv("B500_FAKEROOT");
    }

    // The profile directory under the test's root.
    std::string profDir() const { return root.path() + "/home/root/b500-prof/shdsl/retrain-setup"; }
    std::string profFile(const std::string& name) const { return profDir() + "/" + name; }
    void makeProfDir() const
    {
        for (const char* d : {"/home", "/home/root", "/home/root/b500-prof", "/home/root/b500-prof/shdsl",
                              "/home/root/b500-prof/shdsl/retrain-setup"})
            mkdir((root.path() + d).c_str(), 0755);
    }
    // Writes a retrain profile through the store.
    void writeProfile(const QString& name, const QMap<QString, QString>& items) const
    {
        makeProfDir();
        storage::CXmlProfileSave save;
        ASSERT_TRUE(save.SaveConfigData("/home/root/b500-prof/shdsl/retrain-setup/" + name + ".xml",
                                        "<shdsl_retrain_config></shdsl_retrain_config>", items, true));
    }
    // What the store reads back of a profile file.
    QMap<QString, QString> readProfile(const QString& name) const
    {
        storage::CXmlProfileLoad load;
        QMap<QString, QString> out;
        if (!load.LoadPath("/home/root/b500-prof/shdsl/retrain-setup/" + name + ".xml"))
            return out;
        for (const char* k : {"ModemType", "NumberOfPairs", "ATMorEFM", "RateMode", "DataRate", "Annex",
                              "TestMode", "Egress Loop", "Scrambling"})
            if (!load.GetValueByKey(k).isEmpty())
                out[k] = load.GetValueByKey(k);
        return out;
    }
    bool exists(const std::string& path) const
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }

    TempDir root;
    std::deque<std::optional<QString>> answers;
    std::vector<KeypadRequest> requests;
};

inline stModemConfig configOf(const FakeCommand& c) { return c.as<stModemConfig>(); }

// What the page's rows give, read into a record prefilled with a pattern so
// that a field the page leaves unwritten shows.
inline stModemConfig rows(CSHDSL_Setup& page)
{
    stModemConfig cfg;
    std::memset(&cfg, 0x5a, sizeof cfg);
    page.updateParm(&cfg, sizeof cfg);
    return cfg;
}

}  // namespace b500test
