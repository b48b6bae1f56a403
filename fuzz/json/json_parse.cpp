// Fuzzes the JSON reader and writer. Beyond "no crash, no sanitizer report":
// whenever the input is strict JSON (nlohmann::json accepts it) and the reader
// succeeds, writing the value and reading it back gives the same value, with
// numbers compared by their text.
#include "json.h"

#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace {

bool integral(int type)
{
    return type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong
           || type == QMetaType::ULongLong;
}

// Numbers compare by their text: -0 reads as the int 0 and comes back as the
// unsigned 0, and a double by its shortest text.
bool same(const QVariant& a, const QVariant& b)
{
    const int ta = a.userType();
    if (ta == QMetaType::QVariantList) {
        const QVariantList la = a.toList(), lb = b.toList();
        if (b.userType() != ta || la.size() != lb.size())
            return false;
        for (int i = 0; i < la.size(); ++i)
            if (!same(la[i], lb[i]))
                return false;
        return true;
    }
    if (ta == QMetaType::QVariantMap) {
        const QVariantMap ma = a.toMap(), mb = b.toMap();
        if (b.userType() != ta || ma.keys() != mb.keys())
            return false;
        for (auto it = ma.constBegin(); it != ma.constEnd(); ++it)
            if (!same(it.value(), mb.value(it.key())))
                return false;
        return true;
    }
    if (ta == QMetaType::Double || b.userType() == QMetaType::Double || (integral(ta) && integral(b.userType())))
        return a.toString() == b.toString();
    return a == b && ta == b.userType();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QString text = QString::fromUtf8(bytes);
    bool ok = false;
    const QVariant v = QtJson::parse(text, ok);

    bool wrote = false;
    const QByteArray out = QtJson::serialize(v, wrote);
    if (!ok)
        return 0;

    if (!nlohmann::json::accept(bytes.constData(), bytes.constData() + bytes.size()))
        return 0;
    if (!wrote) {
        std::fprintf(stderr, "strict JSON read but not written: %s\n", bytes.constData());
        std::abort();
    }
    bool again = false;
    const QVariant back = QtJson::parse(QString::fromUtf8(out), again);
    if (!again || !same(v, back)) {
        std::fprintf(stderr, "round trip differs:\n in:  %s\n out: %s\n", bytes.constData(), out.constData());
        std::abort();
    }
    return 0;
}
