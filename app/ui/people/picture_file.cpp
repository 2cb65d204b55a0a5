/*
 * Hands the caller's title to a picker made for that one call.
 */
#include "app/ui/people/picture_file.hpp"

#include "app/desktop/platform_services.hpp"

namespace vel::app::people {

QString askPictureFile(const QString& title) {
  ImagePicker picker;
  return picker.pickImage(title);
}

}  // namespace vel::app::people
