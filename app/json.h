// A small JSON reader and writer on Qt value types: JSON text becomes a tree
// of QVariant values (maps, lists, strings, numbers, booleans, null) and such
// a tree becomes UTF-8 JSON text again. Free functions without state.
//
// The reader is lenient on purpose (text after the first value, missing or
// extra commas, numbers with leading zeros are accepted); callers test the
// success flag. Both directions stop at a nesting depth of kMaxDepth.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace QtJson {

// Deepest nesting of arrays and objects the reader and the writer accept.
constexpr int kMaxDepth = 512;

QVariant parse(const QString& json, bool& success);
QVariant parse(const QString& json);

// A null QByteArray means failure (NaN or infinity, a value of a type that is
// no container, number, boolean or string, or nesting past kMaxDepth).
QByteArray serialize(const QVariant& data, bool& success);
QByteArray serialize(const QVariant& data);

// serialize() decoded from UTF-8.
QString serializeStr(const QVariant& data, bool& success);
QString serializeStr(const QVariant& data);

// The decoder of the chassis's power-status report behind
// QtMainFrame::DecodePowerInfo: "powerOn" "ON"/"OFF", "totalCharge" as text,
// "status" "TRUE"/"FALSE". A missing key or another value leaves that output
// unchanged; so does text that is no JSON object.
void decodePowerInfo(const char* json, int len, bool& powerOn, QString& totalCharge, bool& status);

}  // namespace QtJson
