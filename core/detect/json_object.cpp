#include "core/detect/json_object.hpp"

#include <nlohmann/json.hpp>

namespace vel::detect {
namespace {

constexpr int kMaxDepth = 128;

}  // namespace

std::optional<std::map<std::string, std::string>> json_string_members(std::string_view text) {
  // The parser keeps its own stack, so a deep document costs no recursion;
  // the depth limit still refuses anything no manifest would hold.
  bool too_deep = false;
  const nlohmann::json::parser_callback_t limit_depth =
      [&too_deep](int depth, nlohmann::json::parse_event_t /*event*/, nlohmann::json& /*parsed*/) {
        // The top-level value is at depth 0.
        if (depth >= kMaxDepth)
          too_deep = true;
        return !too_deep;
      };
  const nlohmann::json document =
      nlohmann::json::parse(text, limit_depth, /*allow_exceptions=*/false);
  if (too_deep || document.is_discarded() || !document.is_object())
    return std::nullopt;

  std::map<std::string, std::string> members;
  for (const auto& [name, value] : document.items()) {
    if (value.is_string())
      members[name] = value.get<std::string>();
  }
  return members;
}

}  // namespace vel::detect
