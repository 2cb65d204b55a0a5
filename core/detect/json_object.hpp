// The launchers' manifests are JSON: this checks a whole document and gives
// the string members of its top-level object.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vel::detect {

// The members of the top-level object of the JSON document `text` whose
// values are strings, with escapes decoded (a repeated name takes its last
// value). Nothing when `text` is not one valid JSON value, is nested deeper
// than 128 levels, or its top level is not an object.
std::optional<std::map<std::string, std::string>> json_string_members(std::string_view text);

}  // namespace vel::detect
