// The Unicode text operations activity detection relies on: full lower-case
// mapping, white-space trimming and cutting by scalar values. All take and
// give UTF-8; they run on ICU so results do not depend on the user's locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vel::detect {

// The full Unicode lower-case mapping of `text`, independent of any locale
// ("İ" becomes "i̇", a final "Σ" becomes "ς"). Ill-formed bytes pass through.
std::string lower_case(std::string_view text);

// `text` without the white space (the Unicode White_Space property) at both
// ends.
std::string_view trim_white_space(std::string_view text);

// The first `count` Unicode scalar values of `text` (all of it when it has
// fewer). An ill-formed byte counts as one value.
std::string_view first_scalars(std::string_view text, std::size_t count);

}  // namespace vel::detect
