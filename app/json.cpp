/*
 * Converts between JSON text and QVariant trees by recursion in both directions. The reading
 * functions walk one text with a shared index: parseValue peeks at the next token and calls the
 * function for that kind, which consumes it, and arrays and objects call parseValue again for
 * their contents. The writer mirrors this in serializeValue, which builds containers from the
 * texts of their elements. A failure clears the success flag, and callers up the chain return an
 * empty value as soon as they see it. decodePowerInfo sits on top of the reader and picks three
 * keys from one object.
 */
#include "json.h"

#include <QStringList>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>

namespace QtJson {

namespace {

// TokenNone stands both for the end of the text and for a character that starts no token; the
// reader treats either as an error.
enum Token {
    TokenNone,
    TokenCurlyOpen,
    TokenCurlyClose,
    TokenSquaredOpen,
    TokenSquaredClose,
    TokenColon,
    TokenComma,
    TokenString,
    TokenNumber,
    TokenTrue,
    TokenFalse,
    TokenNull,
};

// ---- reader ---------------------------------------------------------------

QVariant parseValue(const QString& json, int& index, bool& success, int depth);

void eatWhitespace(const QString& json, int& index)
{
    for (; index < json.size(); ++index) {
        const QChar c = json.at(index);
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            break;
    }
}

// Compares n characters only and does not look at what follows the word.
bool wordAt(const QString& json, int index, const char* word, int n)
{
    return json.size() - index >= n && json.midRef(index, n) == QLatin1String(word, n);
}

// Moves index past the token, but for a string or number only past its first character. Those two
// must therefore be found with lookAhead() and then read from their start by parseString() or
// parseNumber(). On TokenNone the index stays at the offending character.
Token nextToken(const QString& json, int& index)
{
    eatWhitespace(json, index);
    if (index == json.size())
        return TokenNone;

    const char c = json.at(index).toLatin1();  // 0 for characters beyond Latin-1
    ++index;
    switch (c) {
    case '{': return TokenCurlyOpen;
    case '}': return TokenCurlyClose;
    case '[': return TokenSquaredOpen;
    case ']': return TokenSquaredClose;
    case ':': return TokenColon;
    case ',': return TokenComma;
    case '"': return TokenString;
    case '-': case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        return TokenNumber;
    default:
        break;
    }
    --index;
    if (wordAt(json, index, "true", 4)) {
        index += 4;
        return TokenTrue;
    }
    if (wordAt(json, index, "false", 5)) {
        index += 5;
        return TokenFalse;
    }
    if (wordAt(json, index, "null", 4)) {
        index += 4;
        return TokenNull;
    }
    return TokenNone;
}

// Takes index by value, so the caller's position does not move.
Token lookAhead(const QString& json, int index)
{
    return nextToken(json, index);
}

// Leaves index just behind the closing quote. Object names come here without a check for a quote,
// so {1a": 2} yields the name a.
QVariant parseString(const QString& json, int& index, bool& success)
{
    QString s;
    eatWhitespace(json, index);
    ++index;  // the opening quote, whatever character stands there

    for (;;) {
        if (index >= json.size()) {
            success = false;
            return QVariant();
        }
        const QChar c = json.at(index++);
        if (c == QLatin1Char('"'))
            return QVariant(s);
        if (c != QLatin1Char('\\')) {
            s.append(c);
            continue;
        }
        if (index >= json.size()) {
            success = false;
            return QVariant();
        }
        const QChar e = json.at(index++);
        switch (e.unicode()) {
        case '"': s.append(QLatin1Char('"')); break;
        case '\\': s.append(QLatin1Char('\\')); break;
        case '/': s.append(QLatin1Char('/')); break;
        case 'b': s.append(QChar(0x08)); break;
        case 'f': s.append(QChar(0x0c)); break;
        case 'n': s.append(QLatin1Char('\n')); break;
        case 'r': s.append(QLatin1Char('\r')); break;
        case 't': s.append(QLatin1Char('\t')); break;
        case 'u': {
            // All four digits must be present, or midRef() would return a shorter piece and index
            // would run past the end.
            if (json.size() - index < 4) {
                success = false;
                return QVariant();
            }
            bool ok = false;
            const uint unit = json.midRef(index, 4).toUInt(&ok, 16);
            // Each escape adds one UTF-16 unit, so a character beyond 0xffff arrives as two
            // escapes whose halves join in the string. Four characters that are not hex become NUL
            // without failing the parse.
            s.append(QChar(ok && unit <= 0xffff ? ushort(unit) : ushort(0)));
            index += 4;
            break;
        }
        default:
            break;  // an unknown escape is dropped
        }
    }
}

bool isNumberChar(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.' || u == 'e' || u == 'E';
}

// The last index of the run of number characters that starts at index.
int lastIndexOfNumber(const QString& json, int index)
{
    int last = index;
    while (last < json.size() && isNumberChar(json.at(last)))
        ++last;
    return last - 1;
}

// Picks the narrowest type that fits: 12 becomes uint, -5 int, 5000000000 qulonglong. Digits that
// no 64-bit type holds come back as text, and so does 1e5, which has no dot. It has no success
// flag, so a malformed number never stops the parse.
QVariant parseNumber(const QString& json, int& index)
{
    eatWhitespace(json, index);
    const int last = lastIndexOfNumber(json, index);
    const QString text = json.mid(index, last - index + 1);
    // In "12," from index 0, last is 1, the text is two characters long and index ends at 2, on
    // the comma.
    index = last + 1;

    bool ok = false;
    if (text.contains(QLatin1Char('.'))) {
        const double d = text.toDouble(&ok);
        return QVariant(ok ? d : 0.0);
    }
    if (text.startsWith(QLatin1Char('-'))) {
        const int i = text.toInt(&ok);
        if (ok)
            return QVariant(i);
        const qlonglong ll = text.toLongLong(&ok);
        if (ok)
            return QVariant(ll);
        return QVariant(text);
    }
    const uint u = text.toUInt(&ok);
    if (ok)
        return QVariant(u);
    const qulonglong ull = text.toULongLong(&ok);
    if (ok)
        return QVariant(ull);
    return QVariant(text);
}

QVariant parseObject(const QString& json, int& index, bool& success, int depth)
{
    QVariantMap map;
    nextToken(json, index);  // "{"
    // The outermost container has depth 1, so 512 levels pass and the 513th fails. The limit keeps
    // hostile or broken nesting from exhausting the stack.
    if (depth > kMaxDepth) {
        success = false;
        return QVariantMap();
    }
    for (;;) {
        const Token token = lookAhead(json, index);
        if (token == TokenNone) {
            success = false;
            return QVariantMap();
        }
        // Commas are skipped wherever they stand between members, which is why doubled, trailing
        // and absent ones all read alike.
        if (token == TokenComma) {
            nextToken(json, index);
            continue;
        }
        if (token == TokenCurlyClose) {
            nextToken(json, index);
            return map;
        }
        const QString name = parseString(json, index, success).toString();
        if (!success)
            return QVariantMap();
        if (nextToken(json, index) != TokenColon) {
            success = false;
            return QVariantMap();
        }
        const QVariant value = parseValue(json, index, success, depth);
        if (!success)
            return QVariantMap();
        // A repeated name keeps its last value, and the map sorts by name, so the order in the
        // text is lost.
        map[name] = value;
    }
}

// Works like parseObject without names: [1 2,,3] gives three elements.
QVariant parseArray(const QString& json, int& index, bool& success, int depth)
{
    QVariantList list;
    nextToken(json, index);  // "["
    if (depth > kMaxDepth) {
        success = false;
        return QVariantList();
    }
    for (;;) {
        const Token token = lookAhead(json, index);
        if (token == TokenNone) {
            success = false;
            return QVariantList();
        }
        if (token == TokenComma) {
            nextToken(json, index);
            continue;
        }
        if (token == TokenSquaredClose) {
            nextToken(json, index);
            return list;
        }
        const QVariant value = parseValue(json, index, success, depth);
        if (!success)
            return QVariantList();
        list.append(value);
    }
}

// depth counts the arrays and objects around the value being read.
QVariant parseValue(const QString& json, int& index, bool& success, int depth)
{
    // Only peeks, so the function called below still finds its opening character.
    switch (lookAhead(json, index)) {
    case TokenString:
        return parseString(json, index, success);
    case TokenNumber:
        return parseNumber(json, index);
    case TokenCurlyOpen:
        return parseObject(json, index, success, depth + 1);
    case TokenSquaredOpen:
        return parseArray(json, index, success, depth + 1);
    case TokenTrue:
        nextToken(json, index);
        return QVariant(true);
    case TokenFalse:
        nextToken(json, index);
        return QVariant(false);
    case TokenNull:
        nextToken(json, index);
        // An invalid QVariant is also what failures return; here success stays true, which is the
        // only way to tell null from an error.
        return QVariant();
    default:
        // Reached for the end of the text and for a stray colon, comma or closing bracket, so
        // {"a":} fails here.
        success = false;
        return QVariant();
    }
}

// ---- writer ---------------------------------------------------------------

QByteArray serializeValue(const QVariant& data, bool& success, int depth);

// Places separators by testing whether out is still empty, which works because the callers pass no
// empty items: even an empty string is written as two quotes.
QByteArray join(const QList<QByteArray>& list, const QByteArray& sep)
{
    QByteArray out;
    for (const QByteArray& item : list) {
        if (!out.isEmpty())
            out += sep;
        out += item;
    }
    return out;
}

QString hexEscape(ushort unit)
{
    return QStringLiteral("\\u%1").arg(unit, 4, 16, QLatin1Char('0'));
}

// Quotes and escapes a string. Control characters without a short escape
// (NUL included) and halves of surrogate pairs that stand alone become \uXXXX,
// so the output is valid JSON and reads back as the same string.
QString sanitizeString(const QString& str)
{
    QString out;
    out.reserve(str.size() + 2);
    out += QLatin1Char('"');
    for (int i = 0; i < str.size(); ++i) {
        const QChar c = str.at(i);
        const ushort u = c.unicode();
        // Each continue belongs to the for loop and skips the range tests below.
        switch (u) {
        case '\\': out += QLatin1String("\\\\"); continue;
        case '"': out += QLatin1String("\\\""); continue;
        case 0x08: out += QLatin1String("\\b"); continue;
        case 0x0c: out += QLatin1String("\\f"); continue;
        case '\n': out += QLatin1String("\\n"); continue;
        case '\r': out += QLatin1String("\\r"); continue;
        case '\t': out += QLatin1String("\\t"); continue;
        default: break;
        }
        if (u < 0x20) {
            out += hexEscape(u);
        } else if (c.isHighSurrogate() && i + 1 < str.size() && str.at(i + 1).isLowSurrogate()) {
            out += c;
            // The low half is consumed together with its high half; otherwise the next round would
            // take it for a lone one.
            out += str.at(++i);
        } else if (c.isSurrogate()) {
            // Escaped here because the later toUtf8() cannot encode a lone half and would replace
            // it.
            out += hexEscape(u);
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Writes a QVariantMap in key order, a QVariantHash in whatever order it iterates. After a failure
// the text is incomplete; serializeValue throws it away.
template <typename Map>
QByteArray serializeMap(const Map& map, bool& success, int depth)
{
    QList<QByteArray> pairs;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QByteArray value = serializeValue(it.value(), success, depth);
        if (!success)
            break;
        pairs << sanitizeString(it.key()).toUtf8() + " : " + value;
    }
    return "{ " + join(pairs, ", ") + " }";
}

// depth counts the lists and maps around data.
QByteArray serializeValue(const QVariant& data, bool& success, int depth)
{
    QByteArray str;
    const int type = data.userType();
    const bool container = type == QMetaType::QVariantList || type == QMetaType::QStringList
                           || type == QMetaType::QVariantHash || type == QMetaType::QVariantMap;
    // Here the outermost container has depth 0, so >= allows the same 512 levels as the reader's
    // test.
    if (container && depth >= kMaxDepth) {
        success = false;
        return QByteArray();
    }

    // The order of the tests matters. Strings, doubles and booleans also convert to qlonglong, so
    // their exact types must be handled before the canConvert() branches, or the string "12" would
    // be written as a number.
    if (!data.isValid()) {
        str = "null";
    } else if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
        QList<QByteArray> values;
        const QVariantList list = data.toList();
        for (const QVariant& v : list) {
            const QByteArray text = serializeValue(v, success, depth + 1);
            if (!success)
                break;
            values << text;
        }
        str = "[ " + join(values, ", ") + " ]";
    } else if (type == QMetaType::QVariantHash) {
        str = serializeMap(data.toHash(), success, depth + 1);
    } else if (type == QMetaType::QVariantMap) {
        str = serializeMap(data.toMap(), success, depth + 1);
    } else if (type == QMetaType::QString || type == QMetaType::QByteArray) {
        str = sanitizeString(data.toString()).toUtf8();
    } else if (type == QMetaType::Double) {
        const double value = data.toDouble();
        if (!std::isfinite(value)) {
            success = false;
        } else {
            str = QByteArray::number(value, 'g', 20);
            // 3.0 prints as "3"; the added ".0" makes the reader, which goes by the dot, return a
            // double again.
            if (!str.contains('.') && !str.contains('e'))
                str += ".0";
        }
    } else if (type == QMetaType::Bool) {
        str = data.toBool() ? "true" : "false";
    } else if (type == QMetaType::ULongLong) {
        // Kept apart from the signed branch, which cannot hold values above 9223372036854775807.
        str = QByteArray::number(data.value<qulonglong>());
    } else if (data.canConvert<qlonglong>()) {
        str = QByteArray::number(data.value<qlonglong>());
    } else if (data.canConvert<long>()) {
        str = QByteArray::number(qlonglong(data.value<long>()));
    } else if (data.canConvert<QString>()) {
        str = sanitizeString(data.toString()).toUtf8();
    } else {
        success = false;
    }

    // Drops the partial text of a container whose element failed, so that callers get a null
    // array.
    if (!success)
        return QByteArray();
    return str;
}

}  // namespace

QVariant parse(const QString& json, bool& success)
{
    // The functions below only ever clear the flag, so it has to start as true whatever the caller
    // passed in.
    success = true;
    // A null QString counts as success with an invalid value; an empty one that is not null goes
    // on and fails for want of a token.
    if (json.isNull())
        return QVariant();
    int index = 0;
    return parseValue(json, index, success, 0);
}

QVariant parse(const QString& json)
{
    bool success = true;
    return parse(json, success);
}

QByteArray serialize(const QVariant& data, bool& success)
{
    success = true;
    return serializeValue(data, success, 0);
}

QByteArray serialize(const QVariant& data)
{
    bool success = true;
    return serialize(data, success);
}

QString serializeStr(const QVariant& data, bool& success)
{
    // A failed serialize() gives a null array, which becomes a null QString.
    return QString::fromUtf8(serialize(data, success));
}

QString serializeStr(const QVariant& data)
{
    bool success = true;
    return serializeStr(data, success);
}

void decodePowerInfo(const char* json, int len, bool& powerOn, QString& totalCharge, bool& status)
{
    if (!json || len <= 0)
        return;
    bool ok = false;
    // len bounds the text, so json needs no terminating zero.
    const QVariant root = parse(QString::fromUtf8(json, len), ok);
    if (!ok || root.userType() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = root.toMap();

    const QVariant power = map.value(QStringLiteral("powerOn"));
    // Only a JSON string counts; a plain true or false leaves powerOn as it was.
    if (power.userType() == QMetaType::QString) {
        if (power.toString() == QLatin1String("ON"))
            powerOn = true;
        else if (power.toString() == QLatin1String("OFF"))
            powerOn = false;
    }
    // Tests for the key alone, so a number is taken over as text and a JSON null empties
    // totalCharge.
    if (map.contains(QStringLiteral("totalCharge")))
        totalCharge = map.value(QStringLiteral("totalCharge")).toString();
    const QVariant st = map.value(QStringLiteral("status"));
    if (st.userType() == QMetaType::QString) {
        if (st.toString() == QLatin1String("TRUE"))
            status = true;
        else if (st.toString() == QLatin1String("FALSE"))
            status = false;
    }
}

}  // namespace QtJson
