// The desktop program's main window as an X server (Xvfb) shows it, seen
// from outside the program through xwininfo (x11-utils).
#pragma once

#include <QString>

namespace vel::app::test {

// The map state of the program's main window (title "Veyra", class
// "orvek_connect"; Qt's 1x1 client leader carries the title too):
// "IsViewable", "IsUnMapped", or empty when there is none.
QString mainWindowState();

}  // namespace vel::app::test
