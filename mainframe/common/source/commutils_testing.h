// For tests only: reach into the settings utilities' process-wide state.
#pragma once

#include <QString>

namespace commutils {
namespace testing {

// Forgets the cached test-mode list, as at process start.
void resetTestModeCache();
// How many times the test-mode profile has been opened in this process.
int profileOpenCount();
// The chassis host isNeedUpgrade copies from; an empty text restores the
// built-in one.
void setChassisHost(const QString& host);

}  // namespace testing
}  // namespace commutils
