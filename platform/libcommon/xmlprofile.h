// Stand-in for the chassis platform library: the XML profile store.
//
// A profile is one small XML file:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <shdsl_retrain_config>
//       <item key="ATMorEFM">1</item>
//       ...
//   </shdsl_retrain_config>
//
// one <item> per key, in key order, indented by four blanks. Paths are unit
// paths (resolved under B500_FAKEROOT).
//
// Saving writes a temporary file beside the target, syncs it and renames it
// over the target, so a failed or killed save leaves the old profile whole.
// Loading is all or nothing: a file that is not a plain, small, well-formed
// profile loads nothing, and the loader then answers "" for every key.
#pragma once

#include <QMap>
#include <QString>

namespace storage {

class CXmlProfileSave {
public:
    CXmlProfileSave() = default;
    virtual ~CXmlProfileSave() = default;

    // rootText names the root element as one empty element
    // ("<shdsl_retrain_config></shdsl_retrain_config>" or "<name/>").
    // replace = true writes exactly `items`; false keeps the keys of the
    // existing file that `items` does not name. The directory must exist, and
    // an existing target must be a regular file (a symlink is refused).
    // False on failure, with lastError() and one line on standard error:
    // "CXmlProfileSave: <path>: <reason>".
    bool SaveConfigData(const QString& path, const QString& rootText, const QMap<QString, QString>& items,
                        bool replace);
    QString lastError() const { return m_lastError; }

    // Test hook: the next commit (the final rename) fails as if the disk
    // refused it, once. Tests need it because root ignores read-only
    // directories.
    static void failNextCommitForTest();

private:
    bool fail(const QString& path, const QString& reason);

    QString m_lastError;
};

class CXmlProfileLoad {
public:
    // A non-empty path is loaded at once.
    explicit CXmlProfileLoad(const QString& path = QString());
    virtual ~CXmlProfileLoad() = default;

    // Loads the profile at path. Refused: a file that is missing, not a
    // regular file or over 64 KiB; a DTD, a parse error, more than 256 items,
    // a key over 64 or a value over 1024 characters. Any root element; only
    // its direct <item key=".."> children count; of duplicate keys the first
    // wins. On failure nothing is held any more and lastError() says why.
    bool LoadPath(const QString& path);
    // The value of key, or "" when the key is absent or nothing is loaded.
    QString GetValueByKey(const QString& key) const;
    QString lastError() const { return m_lastError; }

    static constexpr qint64 MaxFileBytes = 64 * 1024;
    static constexpr int MaxItems = 256;
    static constexpr int MaxKeyChars = 64;
    static constexpr int MaxValueChars = 1024;

private:
    QMap<QString, QString> m_items;
    QString m_lastError;
};

}  // namespace storage
