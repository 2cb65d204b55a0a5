// UiEvent: what the event stream posts to the UI, generated from the bridge
// definition's event list (core/bridge/definition.hpp) like the records
// (ui_records.hpp): one struct per event in session::ui, its members in the
// listed order, and the variant of them all in index order (the index is the
// event's tag on the bridge). The bridge encodes them; nothing here knows the
// bytes.
#pragma once

#include <variant>

#include "core/session/ui_records.hpp"

namespace vel::session {

namespace ui_def {

namespace events {
#define VEL_UI_EVENT(index, name, field_list)                \
  struct name {                                              \
    field_list bool operator==(const name&) const = default; \
  };
VEL_BRIDGE_EVENTS(VEL_UI_EVENT, VEL_UI_FIELD)
#undef VEL_UI_EVENT
}  // namespace events

#define VEL_UI_EVENT_FIELDS(index, name, field_list) VEL_UI_RECORD_FIELDS(events::name, field_list)
VEL_BRIDGE_EVENTS(VEL_UI_EVENT_FIELDS, VEL_UI_FIELD_ENTRY)
#undef VEL_UI_EVENT_FIELDS

template <class First, class... Events>
struct VariantOfRest {
  using type = std::variant<Events...>;
};
// Every event, in index order: an event's position in the variant is its
// index.
#define VEL_UI_EVENT_TYPE(index, name, ...) , events::name
using UiEvent = VariantOfRest<void VEL_BRIDGE_EVENTS(VEL_UI_EVENT_TYPE, VEL_UI_IGNORE)>::type;
#undef VEL_UI_EVENT_TYPE

}  // namespace ui_def

namespace ui = ui_def::events;
using ui_def::UiEvent;

}  // namespace vel::session
