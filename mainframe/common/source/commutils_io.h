// How the settings utilities read and write their files: one bounded load for
// every XML file, one bounded first-line read, one atomic writer.
#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QString>

namespace commutils {

// Files the chassis keeps are small; anything larger is no such file.
constexpr qint64 kMaxXmlBytes = 1 << 20;
// First lines of mark and identity files are read up to this many bytes.
constexpr int kMaxFirstLine = 4096;

// The path to open for a unit path: ":/" resources as they are, absolute
// paths under the unit root.
QString hostPath(const QString& path);

// Whether something (a link included) stands at a unit path.
bool unitExists(const QString& path);

enum class Load { Ok, CannotOpen, CannotParse };

// "File: <path> can not open." or "File: <path> can not parse.".
QString loadMessage(Load failure, const QString& path);

// Reads a whole file of at most maxBytes that must be a regular file once
// opened (a FIFO or device is "can not open"; no read can block). More than
// maxBytes: CannotParse.
Load readSmallFile(const QString& path, QByteArray* bytes, qint64 maxBytes = kMaxXmlBytes);

// Reads and parses an XML file (no namespace processing).
Load loadXml(const QString& path, QDomDocument* doc);

// The first line of a regular file, without its line end, read from at most
// kMaxFirstLine bytes. False when the file cannot be opened.
bool readFirstLine(const QString& path, QByteArray* line);

// True when every character of text can stand in the document: XML 1.0
// allows it and the document's declared encoding can carry it.
bool storableText(const QDomDocument& doc, const QString& text);

// The document as its writers store it: 4-space indent, in the encoding its
// own declaration names (UTF-8 without one).
QByteArray serialize(const QDomDocument& doc);

// serialize(), checked: the bytes must read back as the same document (a
// file whose first processing instruction only looks like a declaration
// would be read in another encoding than it was written in). False when not.
bool serializeChecked(const QDomDocument& doc, QByteArray* bytes);

// Writes bytes to path (a unit path) through a temporary file in the same
// directory, flushed and synced, renamed over the target; a symbolic link's
// target is written and the link kept; mode kept, owner restored. On failure
// the old file stays whole.
bool writeAtomically(const QString& path, const QByteArray& bytes);

// Test hook: called after the bytes are written and before the rename.
void setBeforeCommitHook(void (*hook)());

// pidof's answer: the trimmed first line of its output, at most 31 bytes.
QString pidofText(const QByteArray& output);
// That text as a process id: -1 when empty, 0 when not a single number.
int pidofValue(const QString& text);
// Whether lsusb's output lists the Wi-Fi analyzer adapter (2019:ab32).
bool listsWifiAnalyzer(const QByteArray& output);

// The mixer's stereo level word of a volume: its low 8 bits on both channels.
int volumeLevelWord(int vol);

}  // namespace commutils
