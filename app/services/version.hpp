// The running program's version, as the updater compares it with the
// version the server publishes.
#pragma once

#include <QString>

namespace vel::app {

// "major.minor.patch" of this build.
[[nodiscard]] QString appVersion();

}  // namespace vel::app
