/*
 * Encodes a UI event by its variant index, then lets std::visit pick the held alternative's record
 * codec.
 */
#include "core/bridge/layout.hpp"

namespace vel::bridge::layout {

void encode_ui_event(BridgeWriter& w, const session::UiEvent& event) {
  w.write_i32(static_cast<std::int32_t>(event.index()));
  std::visit(
      [&w](const auto& variant) { Wire<std::decay_t<decltype(variant)>>::write(w, variant); },
      event);
}

}  // namespace vel::bridge::layout
