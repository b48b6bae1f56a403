#include "json.h"

#include <gtest/gtest.h>

#include <QPoint>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>
#include <limits>

namespace {

QString nested(int depth, const char* open, const char* close)
{
    return QString(open).repeated(depth) + QString(close).repeated(depth);
}

TEST(JsonParse, Table)
{
    struct Case {
        const char* name;
        QString text;
        bool success;
        QVariant want;
    } cases[] = {
        {"null string", QString(), true, QVariant()},
        {"empty string", QStringLiteral(""), false, QVariant()},
        {"list then words", QStringLiteral("[1, 2.5, -3] and more words"), true,
         QVariantList{QVariant(1u), QVariant(2.5), QVariant(-3)}},
        {"lenient commas", QStringLiteral("[1 2,,3,]"), true, QVariantList{QVariant(1u), QVariant(2u), QVariant(3u)}},
        {"bad element", QStringLiteral("[1, x]"), false, QVariantList()},
        {"duplicate key", QStringLiteral("{\"k\": 1, \"k\": 2}"), true, QVariantMap{{"k", QVariant(2u)}}},
        {"beyond uint", QStringLiteral("4294967296"), true, QVariant(Q_UINT64_C(4294967296))},
        {"beyond int", QStringLiteral("-2147483649"), true, QVariant(Q_INT64_C(-2147483649))},
        {"exponent without point", QStringLiteral("1e5"), true, QVariant(QStringLiteral("1e5"))},
        {"u escape", QStringLiteral("\"a\\u0041\""), true, QVariant(QStringLiteral("aA"))},
        {"short u escape", QStringLiteral("\"\\u41\""), false, QVariant()},
        {"unterminated string", QStringLiteral("\"abc"), false, QVariant()},
        {"missing colon", QStringLiteral("{\"a\" 1}"), false, QVariantMap()},
        {"unterminated object", QStringLiteral("{\"a\": [1, 2]"), false, QVariantMap()},
        {"words", QStringLiteral("[true, false, null]"), true, QVariantList{true, false, QVariant()}},
        {"leading zeros", QStringLiteral("007"), true, QVariant(7u)},
        {"bad double", QStringLiteral("1.2.3"), true, QVariant(0.0)},
    };
    for (const Case& c : cases) {
        bool ok = !c.success;
        const QVariant v = QtJson::parse(c.text, ok);
        EXPECT_EQ(ok, c.success) << c.name;
        EXPECT_EQ(v.userType(), c.want.userType()) << c.name;
        EXPECT_EQ(v, c.want) << c.name;
    }
}

TEST(JsonParse, ObjectKeysComeBackSorted)
{
    const QVariantMap m = QtJson::parse(QStringLiteral("{\"b\": 1, \"a\": {\"z\": [], \"y\": {}}}")).toMap();
    EXPECT_EQ(m.keys(), (QStringList{"a", "b"}));
    EXPECT_EQ(m.value("a").toMap().keys(), (QStringList{"y", "z"}));
}

TEST(JsonSerialize, Table)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        QVariant value;
        bool success;
        QByteArray want;
    } cases[] = {
        {"empty map", QVariantMap(), true, "{  }"},
        {"empty list", QVariantList(), true, "[  ]"},
        {"map order and null", QVariantMap{{"b", true}, {"a", QVariant()}}, true, "{ \"a\" : null, \"b\" : true }"},
        {"double 3.0", 3.0, true, "3.0"},
        {"double 0.1", 0.1, true, "0.10000000000000000555"},
        {"double 0.5", 0.5, true, "0.5"},
        {"NaN in a list", QVariantList{1, nan}, false, QByteArray()},
        {"infinity", std::numeric_limits<double>::infinity(), false, QByteArray()},
        {"integers", QVariantList{-3, 4u, Q_INT64_C(-9000000000), Q_UINT64_C(18446744073709551615)}, true,
         "[ -3, 4, -9000000000, 18446744073709551615 ]"},
        {"escapes", QStringLiteral("a\\b\"c/d\n\t"), true, "\"a\\\\b\\\"c/d\\n\\t\""},
        {"control character", QString(QChar(0x01)), true, "\"\\u0001\""},
        {"NUL", QString(QChar(0)), true, "\"\\u0000\""},
        {"non-ASCII stays UTF-8", QStringLiteral("\u00e9"), true, "\"\xc3\xa9\""},
        {"lone surrogate", QString(QChar(0xd800)), true, "\"\\ud800\""},
        {"unsupported type", QVariant(QPoint(1, 2)), false, QByteArray()},
    };
    for (const Case& c : cases) {
        bool ok = !c.success;
        const QByteArray out = QtJson::serialize(c.value, ok);
        EXPECT_EQ(ok, c.success) << c.name;
        EXPECT_EQ(out, c.want) << c.name;
        EXPECT_EQ(out.isNull(), !c.success) << c.name;
    }
}

TEST(JsonSerialize, StringKeepsEmbeddedNul)
{
    const QString text = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    bool ok = false;
    const QString out = QtJson::serializeStr(text, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(out, QStringLiteral("\"a\\u0000b\""));
    EXPECT_EQ(QtJson::parse(out).toString(), text);
}

TEST(JsonDepth, NestingIsBounded)
{
    struct Case {
        const char* name;
        int depth;
        bool success;
    } cases[] = {{"512 arrays", 512, true}, {"513 arrays", 513, false}, {"100000 arrays", 100000, false}};
    for (const Case& c : cases) {
        bool ok = !c.success;
        const QVariant v = QtJson::parse(nested(c.depth, "[", "]"), ok);
        EXPECT_EQ(ok, c.success) << c.name;
        EXPECT_EQ(v.userType(), int(QMetaType::QVariantList)) << c.name;
        if (!c.success)
            EXPECT_TRUE(v.toList().isEmpty()) << c.name;
    }
    bool ok = true;
    const QVariant deepObject = QtJson::parse(QStringLiteral("{\"a\":").repeated(100000), ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(deepObject.toMap().isEmpty());

    // The writer takes what the reader accepts and refuses one level more.
    QVariant v = QVariantList();
    for (int i = 1; i < 512; ++i)
        v = QVariantList{v};
    EXPECT_FALSE(QtJson::serialize(v).isNull());
    EXPECT_TRUE(QtJson::serialize(QVariantList{v}).isNull());
}

TEST(JsonRoundTrip, WriterOutputReadsBack)
{
    const QVariant v = QVariantMap{{"list", QVariantList{1u, -2, 2.5, QStringLiteral("x\u0003y"), true, QVariant()}},
                                   {"map", QVariantMap{{"k", QStringLiteral("\u00fc")}}}};
    bool ok = false;
    const QVariant back = QtJson::parse(QtJson::serializeStr(v), ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(back, v);
}

TEST(DecodePowerInfo, Table)
{
    struct Case {
        const char* name;
        const char* json;
        bool powerOn, status;
        const char* charge;
    } cases[] = {
        // outputs start as powerOn=false, charge "old", status=false
        {"all on", R"({"powerOn":"ON","totalCharge":"85","status":"TRUE"})", true, true, "85"},
        {"all off", R"({"powerOn":"OFF","totalCharge":"3","status":"FALSE"})", false, false, "3"},
        {"number charge", R"({"totalCharge":42})", false, false, "42"},
        {"missing keys", R"({"other":1})", false, false, "old"},
        {"other values", R"({"powerOn":"on","status":"yes"})", false, false, "old"},
        {"not an object", R"([1,2])", false, false, "old"},
        {"broken", R"({"powerOn":"ON")", false, false, "old"},
    };
    for (const Case& c : cases) {
        bool powerOn = false, status = false;
        QString charge = QStringLiteral("old");
        QtJson::decodePowerInfo(c.json, int(strlen(c.json)), powerOn, charge, status);
        EXPECT_EQ(powerOn, c.powerOn) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(charge, QString(c.charge)) << c.name;
    }
    bool powerOn = true, status = true;
    QString charge = "x";
    QtJson::decodePowerInfo(nullptr, 10, powerOn, charge, status);
    EXPECT_TRUE(powerOn && status && charge == "x");
}

}  // namespace
