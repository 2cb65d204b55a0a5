// Moderation, invites, emojis, webhooks, bots, the leaderboard and site
// administration, bound to their functions one line each (see bodies_api.hpp).
#pragma once

#include "core/api/admin.hpp"
#include "core/api/integrations.hpp"
#include "core/api/invites.hpp"
#include "core/api/leaderboard.hpp"
#include "core/api/moderation.hpp"
#include "core/bridge/bodies.hpp"

namespace vel::bridge {

// moderation and the audit log
template <>
struct Body<n::MessengerApp_kick> : ApiCall<&api::kick> {};
// The binding only forwards. A call that fails returns its error inside the vel::Result, and
// nothing on this level inspects it or tries again.
template <>
struct Body<n::MessengerApp_ban> : ApiCall<&api::ban> {};
template <>
struct Body<n::MessengerApp_unban> : ApiCall<&api::unban> {};
template <>
struct Body<n::MessengerApp_bans> : ApiCall<&api::bans> {};
template <>
struct Body<n::MessengerApp_timeout_member> : ApiCall<&api::timeout_member> {};
template <>
struct Body<n::MessengerApp_audit_log> : ApiCall<&api::audit_log> {};

// invites and the public directory
template <>
struct Body<n::MessengerApp_create_invite> : ApiCall<&api::create_invite> {};
// The call is reached through a function pointer, where default arguments do not apply. Each
// parameter after the session must therefore come from the table, even one that has a default in
// the api header.
template <>
struct Body<n::MessengerApp_create_limited_invite> : ApiCall<&api::create_limited_invite> {};
template <>
struct Body<n::MessengerApp_invites> : ApiCall<&api::invites> {};
template <>
struct Body<n::MessengerApp_delete_invite> : ApiCall<&api::delete_invite> {};
template <>
struct Body<n::MessengerApp_join_invite> : ApiCall<&api::join_invite> {};
template <>
struct Body<n::MessengerApp_join_public> : ApiCall<&api::join_public> {};
template <>
struct Body<n::MessengerApp_set_listing> : ApiCall<&api::set_listing> {};
template <>
struct Body<n::MessengerApp_directory> : ApiCall<&api::directory> {};

// emojis, webhooks and bots
template <>
struct Body<n::MessengerApp_emojis> : ApiCall<&api::emojis> {};
// ApiCall receives the session by value and moves it into the call. The binding keeps no pointer
// of its own, so keeping the session alive while the work runs is up to the call.
template <>
struct Body<n::MessengerApp_add_emoji> : ApiCall<&api::add_emoji> {};
template <>
struct Body<n::MessengerApp_delete_emoji> : ApiCall<&api::delete_emoji> {};
template <>
struct Body<n::MessengerApp_webhooks> : ApiCall<&api::webhooks> {};
template <>
struct Body<n::MessengerApp_create_webhook> : ApiCall<&api::create_webhook> {};
template <>
struct Body<n::MessengerApp_delete_webhook> : ApiCall<&api::delete_webhook> {};
template <>
struct Body<n::MessengerApp_create_bot> : ApiCall<&api::create_bot> {};
template <>
struct Body<n::MessengerApp_delete_bot> : ApiCall<&api::delete_bot> {};

// the leaderboard
template <>
struct Body<n::MessengerApp_leaderboard> : ApiCall<&api::leaderboard> {};

// site administration
template <>
struct Body<n::MessengerApp_admin_check> : ApiCall<&api::admin_check> {};
template <>
struct Body<n::MessengerApp_admin_overview> : ApiCall<&api::admin_overview> {};
template <>
struct Body<n::MessengerApp_admin_users> : ApiCall<&api::admin_users> {};
template <>
struct Body<n::MessengerApp_admin_servers> : ApiCall<&api::admin_servers> {};
// This is a separate number and a separate api call from the ban bound under moderation. If their
// types agree, the compiler accepts either call under either number, so keep the admin names
// paired.
template <>
struct Body<n::MessengerApp_admin_ban> : ApiCall<&api::admin_ban> {};
// Removing a binding leaves Body incomplete for its number, so the build stops where run is used
// and the gap cannot surface at run time.
template <>
struct Body<n::MessengerApp_admin_unban> : ApiCall<&api::admin_unban> {};

}  // namespace vel::bridge
