// The API layer's calls, one header per area.
#pragma once

#include "core/bridge/bodies.hpp"
