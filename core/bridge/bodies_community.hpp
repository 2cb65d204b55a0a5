// Servers, channels, roles and members, bound to their functions one line
// each (see bodies_api.hpp).
#pragma once

#include "core/api/channels.hpp"
#include "core/api/members.hpp"
#include "core/api/servers.hpp"
#include "core/bridge/bodies.hpp"

namespace vel::bridge {

// servers
template <>
struct Body<n::MessengerApp_servers> : ApiCall<&api::servers> {};
template <>
struct Body<n::MessengerApp_create_server> : ApiCall<&api::create_server> {};
template <>
struct Body<n::MessengerApp_update_server> : ApiCall<&api::update_server> {};
template <>
struct Body<n::MessengerApp_delete_server> : ApiCall<&api::delete_server> {};
template <>
struct Body<n::MessengerApp_leave_server> : ApiCall<&api::leave_server> {};
template <>
struct Body<n::MessengerApp_set_server_profile> : ApiCall<&api::set_server_profile> {};

// channels
template <>
struct Body<n::MessengerApp_create_channel> : ApiCall<&api::create_channel> {};
template <>
struct Body<n::MessengerApp_create_voice_channel> : ApiCall<&api::create_voice_channel> {};
template <>
struct Body<n::MessengerApp_update_channel> : ApiCall<&api::update_channel> {};
template <>
struct Body<n::MessengerApp_delete_channel> : ApiCall<&api::delete_channel> {};
// ApiCall forwards arguments with their value category: a list or text passed as an rvalue is
// moved into a by-value parameter, and one passed as an lvalue is copied.
template <>
struct Body<n::MessengerApp_reorder_channels> : ApiCall<&api::reorder_channels> {};
template <>
struct Body<n::MessengerApp_set_history_visible> : ApiCall<&api::set_history_visible> {};
template <>
struct Body<n::MessengerApp_set_slow_mode> : ApiCall<&api::set_slow_mode> {};
template <>
struct Body<n::MessengerApp_channel_settings> : ApiCall<&api::channel_settings> {};
template <>
struct Body<n::MessengerApp_channel_overrides> : ApiCall<&api::channel_overrides> {};
template <>
struct Body<n::MessengerApp_set_channel_override> : ApiCall<&api::set_channel_override> {};

// roles and members
template <>
struct Body<n::MessengerApp_create_role> : ApiCall<&api::create_role> {};
template <>
struct Body<n::MessengerApp_update_role> : ApiCall<&api::update_role> {};
template <>
struct Body<n::MessengerApp_delete_role> : ApiCall<&api::delete_role> {};
template <>
struct Body<n::MessengerApp_set_member_roles> : ApiCall<&api::set_member_roles> {};
template <>
struct Body<n::MessengerApp_members> : ApiCall<&api::members> {};
template <>
struct Body<n::MessengerApp_add_member> : ApiCall<&api::add_member> {};
// This call needs a name of its own beside add_member. ApiCall takes the call as an auto template
// argument, and the address of an overloaded name gives no single type to deduce, so overloading
// an api function bound this way breaks its binding.
template <>
struct Body<n::MessengerApp_add_member_id> : ApiCall<&api::add_member_id> {};
template <>
struct Body<n::MessengerApp_remove_member> : ApiCall<&api::remove_member> {};

}  // namespace vel::bridge
