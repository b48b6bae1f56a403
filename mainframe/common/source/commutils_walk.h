// The walks of the test-mode profile and the desktop utilities file over a
// loaded document, apart from opening the files (the fuzz targets use them).
#pragma once

#include <QDomDocument>
#include <QList>
#include <QString>

#include "commutils.h"

namespace commutils {

enum class ProfileReader {
    ByName,   // getTestMode: the modes of one name, merged into one record
    ByGroup,  // getTestModeByGroup: every group of a name, names without case
    All,      // getAllTestMode: the first group of every board
    BySn,     // getTestModes: the first group of the boards whose sn begins so
};

// Appends what the reader takes from the profile to *out (ByName: merges
// into out->first(), made when out is empty). False when the document has no
// KOVA_BOARD element.
bool walkProfile(const QDomDocument& doc, ProfileReader reader, const QString& arg, QList<TestMode>* out);

// The utilities of a desktop utilities document; icons loaded only when
// asked. False when "desktop" or "utilities" is missing.
bool walkUtilities(const QDomDocument& doc, bool loadIcons, QList<UtilityInfo>* out);

// An icon file as a pixmap: null when missing, over 1 MiB, over 1024 x 1024
// pixels or undecodable.
QPixmap loadIcon(const QString& path);

}  // namespace commutils
