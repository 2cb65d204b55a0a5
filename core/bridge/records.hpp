// Where the bridge finds the struct of each UI record, enum and event that
// its definition lists: the session's (ui_records.hpp, ui_event.hpp), which
// are generated from the same definition; the API layer and activity
// detection name the same structs. The build still checks every field
// against the bridge definition (layout.hpp).
#pragma once

#include "core/session/ui_event.hpp"
#include "core/session/ui_records.hpp"

namespace vel::bridge::records {

using namespace ::vel::session;

}  // namespace vel::bridge::records
