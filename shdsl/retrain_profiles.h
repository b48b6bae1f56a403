// The retrain profiles of the SHDSL setup page as files: where they live, the
// keys a configuration is stored under, how a loaded profile becomes an
// in-range configuration, and which typed names may become file names.
#pragma once

#include "shdsl_ui_interface.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace storage {
class CXmlProfileLoad;
}

namespace retrainprofiles {

// The profile directory as a unit path (resolve it with b500::unitPath for
// direct file access; the profile store resolves it itself).
extern const char* const ProfileDir;
// The root element of every retrain profile.
extern const char* const RootText;
// The CCM page's profile in the same directory, not a retrain profile, and
// its root element.
extern const char* const CcmProfileName;
extern const char* const CcmRootText;

// The five keys a continuity-check setting is saved under ("CCM_Transmit",
// "CCM_Interval", "CCM_MDLevel", "CCM_VlanID", "CCM_VlanPrio"), each value
// decimal text.
QMap<QString, QString> ccmToItems(const EFM_OAM_CCM& ccm);

// The seven keys a configuration is saved under, each value decimal text.
QMap<QString, QString> toItems(const stModemConfig& cfg);

// The configuration a loaded profile holds. An absent key, or a value that is
// not a whole decimal number, reads as 0; the test mode is terminal unless
// the mode is EFM; then every field is brought into range.
stModemConfig readConfig(const storage::CXmlProfileLoad& loader);

// Longest profile name, in characters.
constexpr int MaxNameChars = 100;

// Whether a typed name can name a profile file in `dir` (a directory path as
// the program opens it). Refused: empty, over 100 characters, a file name
// over 255 bytes, '/', '\', control characters (NUL too), a leading '.' or
// blank, and, whatever the case, any of `reserved` and "ccm". Returns an empty
// text and the file's path in *path, or why the name was refused.
QString checkName(const QString& dir, const QString& name, const QStringList& reserved, QString* path);

}  // namespace retrainprofiles
