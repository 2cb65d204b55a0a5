// Where the bridge finds the struct of each UI record and enum that its
// definition lists: the session's (ui_event.hpp, ui_records.hpp), the calls'
// (api/records.hpp) and the activity detection's (detect/records.hpp). The
// build checks every field against the bridge definition (layout.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/api/records.hpp"
#include "core/detect/records.hpp"
#include "core/session/ui_event.hpp"
#include "core/session/ui_records.hpp"

namespace vel::bridge::records {

using namespace ::vel::session;
using namespace ::vel::api;
using ::vel::detect::UiCustomGame;
using ::vel::detect::UiDetected;
using ::vel::detect::UiDetectedAll;

}  // namespace vel::bridge::records
