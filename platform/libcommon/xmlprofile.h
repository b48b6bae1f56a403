// Stand-in for the chassis platform library: the XML profile store.
//
// A profile is one file: the root element named by the caller, then one
// <item key="K">V</item> per key. Saving writes a new file beside the target
// and renames it over it, so a failed or killed save leaves the old profile
// whole. Paths are unit paths (under B500_FAKEROOT).
#pragma once

#include <QMap>
#include <QString>

namespace storage {

class CXmlProfileSave {
public:
    CXmlProfileSave() = default;
    virtual ~CXmlProfileSave() = default;
    // rootText names the root element, given as an empty element
    // ("<shdsl_retrain_config></shdsl_retrain_config>") or as a bare name.
    // The file is always replaced; the last argument is kept for callers.
    bool SaveConfigData(const QString& path, const QString& rootText, const QMap<QString, QString>& items, bool replace);
};

class CXmlProfileLoad {
public:
    explicit CXmlProfileLoad(const QString& path = QString());
    virtual ~CXmlProfileLoad() = default;
    // Loads the profile at path; false (and nothing loaded) when it is
    // missing, larger than 1 MiB or not a profile.
    bool LoadPath(const QString& path);
    // The value of key, or an empty text.
    QString GetValueByKey(const QString& key) const;

private:
    QMap<QString, QString> items_;
};

}  // namespace storage
