// Servers, channels, roles and members, bound to their functions one line
// each (see bodies_api.hpp).
#pragma once

#include "core/bridge/bodies.hpp"

namespace vel::bridge {

}  // namespace vel::bridge
