/*
 * Fixes this build's version: an offered 1.13 counts as newer, 1.9.9 does not.
 */
#include "app/services/version.hpp"

namespace vel::app {

QString appVersion() {
  return QStringLiteral("1.12.2");
}

}  // namespace vel::app
