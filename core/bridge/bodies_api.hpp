// The API layer's calls bound to their functions. Each takes the session
// first and its other arguments as the table decodes them; ApiCall runs it
// as its own task on core_runtime.
#pragma once

#include "core/api/calls.hpp"
#include "core/api/channel_messages.hpp"
#include "core/api/direct_messages.hpp"
#include "core/api/files.hpp"
#include "core/api/moments.hpp"
#include "core/api/profiles.hpp"
#include "core/api/social.hpp"
#include "core/bridge/bodies.hpp"

namespace vel::bridge {

// channel and direct messages
template <>
struct Body<n::MessengerApp_send_channel> : ApiCall<&api::send_channel> {};
// Body's primary template is declared but not defined, so a specialization must be visible before
// its number is used. A second one for the same number is a redefinition and does not compile. The
// order within the list has no effect.
template <>
struct Body<n::MessengerApp_history> : ApiCall<&api::history> {};
template <>
struct Body<n::MessengerApp_pins> : ApiCall<&api::pins> {};
template <>
struct Body<n::MessengerApp_pin> : ApiCall<&api::pin> {};
template <>
struct Body<n::MessengerApp_delete_message> : ApiCall<&api::delete_message> {};
template <>
struct Body<n::MessengerApp_typing> : ApiCall<&api::typing> {};
template <>
struct Body<n::MessengerApp_send_dm> : ApiCall<&api::send_dm> {};
template <>
struct Body<n::MessengerApp_sync_dms> : ApiCall<&api::sync_dms> {};
template <>
struct Body<n::MessengerApp_clear_dm> : ApiCall<&api::clear_dm> {};

// files, media, link previews, calls and voice rooms
template <>
struct Body<n::MessengerApp_upload_file> : ApiCall<&api::upload_file> {};
// on_core has one overload for each task form a call may return. A ClientResult is first unwrapped
// in a small task that turns its error into a vel::Error with to_error(), while a vel::Result is
// spawned as it is. The binding therefore looks the same for both.
template <>
struct Body<n::MessengerApp_upload_file_tracked> : ApiCall<&api::upload_file_tracked> {};
template <>
struct Body<n::MessengerApp_download_file> : ApiCall<&api::download_file> {};
template <>
struct Body<n::MessengerApp_upload_media> : ApiCall<&api::upload_media> {};
template <>
struct Body<n::MessengerApp_media> : ApiCall<&api::media> {};
template <>
struct Body<n::MessengerApp_link_preview> : ApiCall<&api::link_preview> {};
template <>
struct Body<n::MessengerApp_send_call_signal> : ApiCall<&api::send_call_signal> {};
template <>
struct Body<n::MessengerApp_voice_join> : ApiCall<&api::voice_join> {};
template <>
struct Body<n::MessengerApp_voice_leave> : ApiCall<&api::voice_leave> {};
template <>
struct Body<n::MessengerApp_voice_rooms> : ApiCall<&api::voice_rooms> {};
template <>
struct Body<n::MessengerApp_ice_servers> : ApiCall<&api::ice_servers> {};

// friends, privacy, profiles, presence, activity, moments and groups
template <>
struct Body<n::MessengerApp_friends> : ApiCall<&api::friends> {};
// add_friend, remove_friend, block and unblock share one signature, a session and a 64-bit user id
// in, Done out. Exchanging two of them here would still compile and run the wrong operation, so
// the number and the call have to be matched by eye.
template <>
struct Body<n::MessengerApp_add_friend> : ApiCall<&api::add_friend> {};
template <>
struct Body<n::MessengerApp_remove_friend> : ApiCall<&api::remove_friend> {};
template <>
struct Body<n::MessengerApp_block> : ApiCall<&api::block> {};
template <>
struct Body<n::MessengerApp_unblock> : ApiCall<&api::unblock> {};
template <>
struct Body<n::MessengerApp_blocks> : ApiCall<&api::blocks> {};
template <>
struct Body<n::MessengerApp_privacy> : ApiCall<&api::privacy> {};
// Both settings have the type UiAudience and are forwarded by position, dms first and
// friend_requests second. The compiler cannot notice a swap, so the definition has to list them in
// this order.
template <>
struct Body<n::MessengerApp_set_privacy> : ApiCall<&api::set_privacy> {};
// find_user_call has the same signature and would compile here too, but it is the lookup that
// other calls await inside their own task, relying on that task's frame to hold the session.
template <>
struct Body<n::MessengerApp_find_user> : ApiCall<&api::find_user> {};
template <>
struct Body<n::MessengerApp_profile> : ApiCall<&api::profile> {};
template <>
struct Body<n::MessengerApp_set_profile> : ApiCall<&api::set_profile> {};
template <>
struct Body<n::MessengerApp_statuses> : ApiCall<&api::statuses> {};
template <>
struct Body<n::MessengerApp_activities> : ApiCall<&api::activities> {};
template <>
struct Body<n::MessengerApp_set_activity> : ApiCall<&api::set_activity> {};
template <>
struct Body<n::MessengerApp_moments> : ApiCall<&api::moments> {};
template <>
struct Body<n::MessengerApp_my_moments_channel> : ApiCall<&api::my_moments_channel> {};
template <>
struct Body<n::MessengerApp_create_group> : ApiCall<&api::create_group> {};
template <>
struct Body<n::MessengerApp_add_to_group> : ApiCall<&api::add_to_group> {};

}  // namespace vel::bridge

// The community and administration calls.
#include "core/bridge/bodies_community.hpp"
#include "core/bridge/bodies_moderation.hpp"
