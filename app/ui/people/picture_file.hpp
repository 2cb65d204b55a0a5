// Asks the user for a picture file through the platform's image picker.
#pragma once

#include <QString>

namespace vel::app::people {

// The chosen file's path; empty when the user cancelled.
[[nodiscard]] QString askPictureFile(const QString& title);

}  // namespace vel::app::people
