// The bridge's one definition: every function that crosses between velcore
// and the UI, every record and enum that travels with them, and the events of
// the event stream. The core's dispatch, argument decoding and encoders are
// derived from these lists, and so are the UI's typed calls; nothing else
// restates a function number, an argument order or a field order.
//
// The lists are X-macros and include nothing, so any C++ side can expand them
// with its own meaning for the type names. The type names are declared once,
// for both sides, in core/bridge/tags.hpp:
//
//   Bool U8 I32 U32 I64 U64   fixed-width little-endian values
//   Str                       UTF-8 text (i32 byte length, the bytes)
//   Bytes                     a byte string (i32 length, the bytes)
//   List<T>                   i32 count, then the elements
//   Opt<T>                    presence byte, then the value when present
//   a Ui... enum              its index as an i32
//   a Ui... record            its fields in the listed order, inline
//   App                       the core object's handle (u64 id, UI to core)
//   NewApp                    a new core object (u64 id, then i32 144)
//   Sink                      the event stream's port, as decimal text
//   Unit                      no value
//
// What is made from the lists: the core's UI records, enums and events
// (core/session/ui_records.hpp, ui_event.hpp), their byte layouts
// (layout.hpp), the function table and dispatch (table.hpp, dispatch*.cpp)
// and, on the UI side, the generated Qt records, events and typed calls
// (app/bindings/generator). The build checks the lists against themselves
// and against the core's structs: numbers are the positions of the names in
// byte order, the synchronous, pool and stream sets, which functions take
// the handle, and every record field's type.
//
// Adding one
//   a record   one R(...) line in VEL_BRIDGE_RECORDS, after the records it
//              holds. When the core fills it from a wire record field by
//              field (same field names), also one M(...) line in
//              VEL_BRIDGE_MIRRORS below: the conversion is derived. A record
//              with a computed field gets its to_ui in core/session/convert.
//   an enum    one E(...) line in VEL_BRIDGE_ENUMS (and an M(...) line when
//              it mirrors a wire enum: same value names, same order).
//   an event   one E(...) line in VEL_BRIDGE_EVENTS with the next index; a
//              push that passes through unchanged also gets its M(ui::...,
//              server_msg::...) line, and the client hands the push on as it
//              came (core/client/push_events.cpp).
//   a function one X(...) line in VEL_BRIDGE_FUNCTIONS at the position of its
//              name in byte order (renumbering those after it), and its
//              Body<N> in core/bridge/bodies*.hpp.
// Any change to the first four lists changes the content hash below (the
// build says the new value); the mirror list is the core's own and is not
// hashed.
#pragma once

// Both halves carry this value; the UI refuses a core that reports another.
// It is the hash of the lists below (core/bridge/content_hash.hpp computes
// it, and the build fails while this value differs): a change to any list
// needs the new value here.
#define VEL_BRIDGE_CONTENT_HASH -665982243

// ------------------------------------------------------------- functions
//
// X(number, name, class, fails, result, arguments)
//   class:     Async (a reply port, answered later), Sync (answered at once),
//              Pool (like Async, run on the bridge's thread pool), Stream
//              (like Async, and opens the event stream)
//   fails:     yes when the function can answer an error (action 1)
//   arguments: A(type, name) in wire order; a method's handle comes first
//
// A method of the core object is named MessengerApp_ followed by its own
// name; the three that make the object (register, restore, sign_in_ov) take
// no handle and answer NewApp.
#define VEL_BRIDGE_FUNCTIONS(X, A)                                                                 \
  X(1, MessengerApp_activities, Async, yes, List<UiUserActivity>, A(App, app) A(List<I64>, users)) \
  X(2, MessengerApp_add_emoji, Async, yes, Unit,                                                   \
    A(App, app) A(I64, server) A(Str, name) A(Str, media) A(Bool, sticker))                        \
  X(3, MessengerApp_add_friend, Async, yes, Unit, A(App, app) A(I64, user))                        \
  X(4, MessengerApp_add_member, Async, yes, Unit, A(App, app) A(I64, channel) A(Str, handle))      \
  X(5, MessengerApp_add_member_id, Async, yes, Unit, A(App, app) A(I64, channel) A(I64, user))     \
  X(6, MessengerApp_add_to_group, Async, yes, Unit, A(App, app) A(I64, server) A(I64, user))       \
  X(7, MessengerApp_admin_ban, Async, yes, Unit, A(App, app) A(I64, user) A(Str, reason))          \
  X(8, MessengerApp_admin_check, Async, no, Bool, A(App, app))                                     \
  X(9, MessengerApp_admin_overview, Async, yes, UiAdminOverview, A(App, app))                      \
  X(10, MessengerApp_admin_servers, Async, yes, List<UiAdminServer>, A(App, app) A(Str, query))    \
  X(11, MessengerApp_admin_unban, Async, yes, Unit, A(App, app) A(I64, user))                      \
  X(12, MessengerApp_admin_users, Async, yes, List<UiAdminUser>,                                   \
    A(App, app) A(Str, query) A(U32, offset))                                                      \
  X(13, MessengerApp_audit_log, Async, yes, List<UiAuditEntry>,                                    \
    A(App, app) A(I64, server) A(Opt<I64>, before))                                                \
  X(14, MessengerApp_ban, Async, yes, Unit,                                                        \
    A(App, app) A(I64, server) A(I64, user) A(Str, reason))                                        \
  X(15, MessengerApp_bans, Async, yes, List<UiBan>, A(App, app) A(I64, server))                    \
  X(16, MessengerApp_block, Async, yes, Unit, A(App, app) A(I64, user))                            \
  X(17, MessengerApp_blocks, Async, yes, List<UiBlocked>, A(App, app))                             \
  X(18, MessengerApp_cached_messages, Sync, no, List<UiMessage>, A(App, app) A(I64, channel))      \
  X(19, MessengerApp_channel_overrides, Async, yes, List<UiChannelOverride>,                       \
    A(App, app) A(I64, channel))                                                                   \
  X(20, MessengerApp_channel_settings, Async, yes, UiChannelSettings, A(App, app) A(I64, channel)) \
  X(21, MessengerApp_clear_channel, Sync, no, Unit, A(App, app) A(I64, channel) A(I64, up_to))     \
  X(22, MessengerApp_clear_dm, Async, no, Unit, A(App, app) A(I64, peer))                          \
  X(23, MessengerApp_create_backup, Async, yes, Str, A(App, app))                                  \
  X(24, MessengerApp_create_bot, Async, yes, UiNewBot, A(App, app) A(I64, server) A(Str, name))    \
  X(25, MessengerApp_create_channel, Async, yes, I64,                                              \
    A(App, app) A(I64, server) A(Str, name) A(Bool, history_visible) A(UiChannelKind, kind)        \
        A(Bool, everyone) A(Bool, announcement) A(Bool, forum))                                    \
  X(26, MessengerApp_create_group, Async, yes, I64,                                                \
    A(App, app) A(Str, name) A(List<I64>, members))                                                \
  X(27, MessengerApp_create_invite, Async, yes, Str, A(App, app) A(I64, server) A(Bool, fresh))    \
  X(28, MessengerApp_create_limited_invite, Async, yes, Str,                                       \
    A(App, app) A(I64, server) A(U32, max_uses) A(U32, expires_secs))                              \
  X(29, MessengerApp_create_role, Async, yes, I64,                                                 \
    A(App, app) A(I64, server) A(Str, name) A(U32, color) A(I64, permissions))                     \
  X(30, MessengerApp_create_server, Async, yes, I64, A(App, app) A(Str, name))                     \
  X(31, MessengerApp_create_voice_channel, Async, yes, I64,                                        \
    A(App, app) A(I64, server) A(Str, name))                                                       \
  X(32, MessengerApp_create_webhook, Async, yes, UiNewWebhook,                                     \
    A(App, app) A(I64, channel) A(Str, name))                                                      \
  X(33, MessengerApp_delete_backup, Async, yes, Unit, A(App, app))                                 \
  X(34, MessengerApp_delete_bot, Async, yes, Unit, A(App, app) A(I64, server) A(I64, user))        \
  X(35, MessengerApp_delete_channel, Async, yes, Unit, A(App, app) A(I64, channel))                \
  X(36, MessengerApp_delete_emoji, Async, yes, Unit, A(App, app) A(I64, server) A(I64, id))        \
  X(37, MessengerApp_delete_invite, Async, yes, Unit, A(App, app) A(Str, code))                    \
  X(38, MessengerApp_delete_message, Async, yes, Unit, A(App, app) A(I64, channel) A(I64, id))     \
  X(39, MessengerApp_delete_role, Async, yes, Unit, A(App, app) A(I64, role))                      \
  X(40, MessengerApp_delete_server, Async, yes, Unit, A(App, app) A(I64, server))                  \
  X(41, MessengerApp_delete_webhook, Async, yes, Unit, A(App, app) A(I64, id))                     \
  X(42, MessengerApp_directory, Async, yes, List<UiDirectoryEntry>, A(App, app) A(Str, query))     \
  X(43, MessengerApp_dm_history, Sync, no, List<UiDm>, A(App, app) A(I64, peer))                   \
  X(44, MessengerApp_dm_threads, Sync, no, List<UiDmThread>, A(App, app))                          \
  X(45, MessengerApp_download_file, Async, yes, Bytes, A(App, app) A(Str, reference) A(Str, key))  \
  X(46, MessengerApp_emojis, Async, yes, List<UiEmoji>, A(App, app) A(I64, server))                \
  X(47, MessengerApp_events, Stream, no, Unit, A(App, app) A(Sink, sink))                          \
  X(48, MessengerApp_find_user, Async, yes, I64, A(App, app) A(Str, handle))                       \
  X(49, MessengerApp_friends, Async, yes, List<UiFriend>, A(App, app))                             \
  X(50, MessengerApp_handle, Sync, no, Str, A(App, app))                                           \
  X(51, MessengerApp_has_backup, Async, yes, Bool, A(App, app))                                    \
  X(52, MessengerApp_history, Async, yes, List<UiMessage>,                                         \
    A(App, app) A(I64, channel) A(Opt<I64>, before) A(U32, limit))                                 \
  X(53, MessengerApp_ice_servers, Async, yes, List<UiIceServer>, A(App, app))                      \
  X(54, MessengerApp_invites, Async, yes, List<UiInvite>, A(App, app) A(I64, server))              \
  X(55, MessengerApp_is_connected, Sync, no, Bool, A(App, app))                                    \
  X(56, MessengerApp_join_invite, Async, yes, I64, A(App, app) A(Str, code))                       \
  X(57, MessengerApp_join_public, Async, yes, I64, A(App, app) A(I64, server))                     \
  X(58, MessengerApp_keys_current, Async, yes, Bool, A(App, app))                                  \
  X(59, MessengerApp_kick, Async, yes, Unit, A(App, app) A(I64, server) A(I64, user))              \
  X(60, MessengerApp_leaderboard, Async, yes, UiLeaderboard, A(App, app) A(I64, server))           \
  X(61, MessengerApp_leave_server, Async, yes, Unit, A(App, app) A(I64, server))                   \
  X(62, MessengerApp_link_preview, Async, yes, Opt<UiLinkPreview>, A(App, app) A(Str, url))        \
  X(63, MessengerApp_media, Async, yes, Bytes, A(App, app) A(Str, reference))                      \
  X(64, MessengerApp_members, Async, yes, List<UiMember>, A(App, app) A(I64, server))              \
  X(65, MessengerApp_merge_cache, Sync, no, Unit, A(App, app) A(App, from))                         \
  X(66, MessengerApp_moments, Async, yes, List<UiMoments>, A(App, app))                            \
  X(67, MessengerApp_my_moments_channel, Async, yes, I64, A(App, app))                             \
  X(68, MessengerApp_open_dm, Sync, no, Unit, A(App, app) A(I64, peer))                            \
  X(69, MessengerApp_pin, Async, yes, Unit, A(App, app) A(I64, channel) A(I64, id) A(Bool, on))    \
  X(70, MessengerApp_pins, Async, yes, List<UiMessage>, A(App, app) A(I64, channel))               \
  X(71, MessengerApp_privacy, Async, yes, UiPrivacy, A(App, app))                                  \
  X(72, MessengerApp_profile, Async, yes, UiProfile, A(App, app) A(I64, user) A(Opt<I64>, server)) \
  X(73, MessengerApp_prune_cached, Sync, no, Unit,                                                 \
    A(App, app) A(I64, channel) A(I64, from) A(List<I64>, keep))                                   \
  X(74, MessengerApp_reconnect, Async, yes, Unit, A(App, app) A(Str, url))                         \
  X(75, MessengerApp_register, Async, yes, NewApp, A(Str, server_url) A(Str, handle))              \
  X(76, MessengerApp_register_push, Async, yes, Unit,                                              \
    A(App, app) A(Str, endpoint) A(Str, p256dh) A(Str, auth) A(List<I64>, muted_channels)          \
        A(List<I64>, muted_servers))                                                               \
  X(77, MessengerApp_register_push_topic, Async, yes, Unit,                                        \
    A(App, app) A(Str, endpoint) A(Str, key) A(List<I64>, muted_channels)                          \
        A(List<I64>, muted_servers))                                                               \
  X(78, MessengerApp_remove_friend, Async, yes, Unit, A(App, app) A(I64, user))                    \
  X(79, MessengerApp_remove_member, Async, yes, Unit, A(App, app) A(I64, channel) A(I64, user))    \
  X(80, MessengerApp_reorder_channels, Async, yes, Unit,                                           \
    A(App, app) A(I64, server) A(List<I64>, order))                                                \
  X(81, MessengerApp_reset_keys, Async, yes, Unit, A(App, app))                                    \
  X(82, MessengerApp_restore, Async, yes,                                                          \
    RestoredApp /* NewApp, then Bool: the saved message cache was damaged and is empty */,         \
    A(Str, server_url) A(Bytes, blob) A(Bytes, storage_key))                                       \
  X(83, MessengerApp_restore_keys, Async, yes, Unit, A(App, app) A(Str, recovery_code))            \
  X(84, MessengerApp_save, Async, yes, Bytes, A(App, app) A(Bytes, storage_key))                   \
  X(85, MessengerApp_saved, Async, no, Unit, A(App, app))                                          \
  X(86, MessengerApp_send_call_signal, Async, yes, Unit,                                           \
    A(App, app) A(I64, to) A(Opt<I64>, room) A(Str, body))                                         \
  X(87, MessengerApp_send_channel, Async, yes, Unit, A(App, app) A(I64, channel) A(Str, text))     \
  X(88, MessengerApp_send_dm, Async, yes, Unit, A(App, app) A(I64, peer) A(Str, text))             \
  X(89, MessengerApp_servers, Async, yes, List<UiServer>, A(App, app))                             \
  X(90, MessengerApp_set_activity, Async, yes, Unit, A(App, app) A(Opt<UiActivity>, activity))     \
  X(91, MessengerApp_set_channel_override, Async, yes, Unit,                                       \
    A(App, app) A(I64, channel) A(I64, role) A(I64, allow) A(I64, deny))                           \
  X(92, MessengerApp_set_history_visible, Async, yes, Unit,                                        \
    A(App, app) A(I64, channel) A(Bool, visible))                                                  \
  X(93, MessengerApp_set_listing, Async, yes, Unit,                                                \
    A(App, app) A(I64, server) A(Bool, public_) A(Str, description))                               \
  X(94, MessengerApp_set_member_roles, Async, yes, Unit,                                           \
    A(App, app) A(I64, server) A(I64, user) A(List<I64>, roles))                                   \
  X(95, MessengerApp_set_privacy, Async, yes, UiPrivacy,                                           \
    A(App, app) A(UiAudience, dms) A(UiAudience, friend_requests))                                 \
  X(96, MessengerApp_set_profile, Async, yes, Unit, A(App, app) A(UiProfile, profile))             \
  X(97, MessengerApp_set_server_profile, Async, yes, Unit,                                         \
    A(App, app) A(I64, server) A(Opt<UiProfileOverride>, profile))                                 \
  X(98, MessengerApp_set_slow_mode, Async, yes, Unit, A(App, app) A(I64, channel) A(U32, seconds)) \
  X(99, MessengerApp_sign_in_ov, Async, yes, NewApp,                                               \
    A(Str, server_url) A(Str, code) A(Str, verifier) A(Str, redirect))                             \
  X(100, MessengerApp_statuses, Async, yes, List<UiUserStatus>, A(App, app) A(List<I64>, users))    \
  X(101, MessengerApp_sync_dms, Async, yes, List<I64>, A(App, app))                                 \
  X(102, MessengerApp_timeout_member, Async, yes, Unit,                                            \
    A(App, app) A(I64, server) A(I64, user) A(U32, seconds))                                       \
  X(103, MessengerApp_typing, Async, yes, Unit, A(App, app) A(Opt<I64>, channel) A(Opt<I64>, to))  \
  X(104, MessengerApp_unban, Async, yes, Unit, A(App, app) A(I64, server) A(I64, user))            \
  X(105, MessengerApp_unblock, Async, yes, Unit, A(App, app) A(I64, user))                         \
  X(106, MessengerApp_unregister_push, Async, yes, Unit, A(App, app) A(Str, endpoint))             \
  X(107, MessengerApp_update_channel, Async, yes, Unit,                                            \
    A(App, app) A(I64, channel) A(Opt<Str>, name) A(Opt<Str>, topic))                              \
  X(108, MessengerApp_update_role, Async, yes, Unit,                                               \
    A(App, app) A(I64, role) A(Str, name) A(U32, color) A(I64, permissions))                       \
  X(109, MessengerApp_update_server, Async, yes, Unit,                                             \
    A(App, app) A(I64, server) A(Opt<Str>, name) A(Opt<Str>, icon))                                \
  X(110, MessengerApp_upload_file, Async, yes, UiUpload, A(App, app) A(Bytes, data))               \
  X(111, MessengerApp_upload_file_tracked, Async, yes, UiUpload,                                   \
    A(App, app) A(U64, upload) A(Bytes, data))                                                     \
  X(112, MessengerApp_upload_media, Async, yes, Str, A(App, app) A(Bytes, data))                   \
  X(113, MessengerApp_user_id, Sync, no, I64, A(App, app))                                         \
  X(114, MessengerApp_voice_join, Async, yes, Unit,                                                \
    A(App, app) A(I64, channel) A(Bool, muted) A(Bool, video))                                     \
  X(115, MessengerApp_voice_leave, Async, yes, Unit, A(App, app))                                  \
  X(116, MessengerApp_voice_rooms, Async, yes, List<UiVoiceRoom>, A(App, app) A(I64, server))      \
  X(117, MessengerApp_webhooks, Async, yes, List<UiWebhook>, A(App, app) A(I64, server))           \
  X(118, auth_config, Async, yes, UiAuthConfig, A(Str, server_url))                                \
  X(119, begin_sign_in, Async, yes, UiSignInRequest, A(Str, server_url) A(Str, redirect))          \
  X(120, detect_activity, Async, no, UiDetectedAll,                                                \
    A(List<UiCustomGame>, custom) A(List<Str>, hidden))                                            \
  X(121, hash_pin, Pool, no, Str, A(Str, pin) A(Str, salt))                                        \
  X(122, init_app, Pool, no, Unit, )                                                               \
  X(123, open_push, Sync, no, Opt<Str>, A(Str, key) A(Str, message))                               \
  X(124, permission_list, Sync, no, List<UiPermission>, )

// ---------------------------------------------------------------- enums
//
// E(name, values): V(value) in index order, from 0.
#define VEL_BRIDGE_ENUMS(E, V)                                     \
  E(UiStatus, V(Online) V(Idle) V(DoNotDisturb) V(Offline))        \
  E(UiPresence, V(Online) V(Idle) V(DoNotDisturb) V(Invisible))    \
  E(UiFriendState, V(Friends) V(Incoming) V(Outgoing))             \
  E(UiAudience, V(Everyone) V(ServerMembers) V(Friends) V(Nobody)) \
  E(UiChannelKind, V(Text) V(Divider))

// -------------------------------------------------------------- records
//
// R(name, fields): F(type, member) in wire order. A record is listed after
// the records it holds. Member names are the core structs' (public_ stands
// for the field "public").
//
// What some fields mean:
//   UiActivity.kind            "playing", "listening" or "watching"
//   UiAdminServer.owner        the owner's handle
//   UiAdminUser.banned         the ban's reason while the account is banned
//   UiAuditEntry, UiBan,       without the actor's id, who banned, who made
//     UiWebhook                  it (the wire records carry them)
//   UiAuthConfig               provider_sign_in: set up for sign-in through
//                              the identity provider; dev_register: accepts
//                              accounts registered by name alone
//   UiChannel.slowmode         seconds between posts, 0 when off
//   UiCustomGame               the executable's file name (game.exe) and the
//                              name to show
//   UiDetected                 a game: its name, empty detail, the launcher
//                              (or nothing) as app; media: title, artist (may
//                              be empty), the media app's display name
//   UiDm                       a cached direct message without its id
//   UiDmThread                 empty text and time 0 when it holds none
//   UiIceServer                user name and credential empty when none
//   UiInvite.max_uses          0 for no limit
//   UiLeaderboard.level_cost   the points the current level spans
//   UiMessage.text             absent when not decrypted
//   UiProfile.accent,          0xRRGGBB (accent 0 for none); permissions are
//     UiRole.color               bit sets, kept as u64 by the core
//   UiProfileOverride          absent values are not overridden
//   UiServer.public_, group    listed in the public directory; a group chat
//                              rather than a community server
//   UiXpEntry.level            computed from xp
#define VEL_BRIDGE_RECORDS(R, F)                                                                  \
  R(UiActivity, F(Str, kind) F(Str, name) F(Str, detail) F(Str, app) F(I64, since_ms))            \
  R(UiAdminHour, F(I64, at_ms) F(I64, channel_messages) F(I64, dms) F(I64, signups))              \
  R(UiAdminNode, F(Str, id) F(Str, version) F(I64, connections) F(I64, online_users)              \
                     F(Bool, draining) F(I64, last_seen_secs) F(I64, up_secs))                    \
  R(UiAdminOverview,                                                                              \
    F(I64, users) F(I64, online) F(I64, new_users_week) F(I64, banned) F(I64, servers)            \
        F(I64, channel_messages) F(I64, dm_messages) F(I64, storage_bytes) F(I64, database_bytes) \
            F(I64, voice_now) F(List<UiAdminNode>, nodes) F(List<UiAdminHour>, hours))            \
  R(UiAdminServer, F(I64, id) F(Str, name) F(Str, owner) F(I64, members) F(I64, channels)         \
                       F(Bool, public_) F(I64, created_ms))                                       \
  R(UiAdminUser,                                                                                  \
    F(I64, id) F(Str, handle) F(Str, name) F(I64, created_ms) F(Bool, online) F(Bool, ov_linked)  \
        F(Bool, admin) F(Bool, bot) F(I64, servers) F(I64, storage_bytes) F(Opt<Str>, banned))    \
  R(UiAuditEntry,                                                                                 \
    F(I64, id) F(Str, actor_handle) F(Str, action) F(Str, target) F(Str, detail) F(I64, at_ms))   \
  R(UiAuthConfig, F(Bool, provider_sign_in) F(Bool, dev_register))                                \
  R(UiBan, F(I64, user) F(Str, handle) F(Str, reason) F(I64, at_ms))                              \
  R(UiBlocked, F(I64, user) F(Str, handle))                                                       \
  R(UiChannel, F(I64, id) F(Str, name) F(UiChannelKind, kind) F(Bool, everyone)                   \
                   F(Bool, history_visible) F(Str, topic) F(Bool, announcement) F(Bool, forum)    \
                       F(U32, slowmode) F(Bool, can_send) F(Bool, can_manage) F(Bool, voice))     \
  R(UiChannelOverride, F(I64, role) F(I64, allow) F(I64, deny))                                   \
  R(UiChannelSettings, F(Str, name) F(Bool, history_visible) F(List<I64>, members))               \
  R(UiCustomGame, F(Str, exe) F(Str, name))                                                       \
  R(UiDetected, F(Str, kind) F(Str, name) F(Str, detail) F(Str, app))                             \
  R(UiDetectedAll, F(Opt<UiDetected>, game) F(Opt<UiDetected>, media))                            \
  R(UiDirectoryEntry,                                                                             \
    F(I64, id) F(Str, name) F(Str, icon) F(Str, description) F(U32, members) F(Bool, joined))     \
  R(UiDm, F(Bool, mine) F(Str, text) F(I64, at_ms))                                               \
  R(UiDmThread, F(I64, peer) F(Str, last_text) F(I64, last_at_ms))                                \
  R(UiEmoji, F(I64, id) F(Str, name) F(Str, media) F(Bool, sticker))                              \
  R(UiFriend, F(I64, user) F(Str, handle) F(UiFriendState, state) F(UiStatus, status))            \
  R(UiIceServer, F(List<Str>, urls) F(Str, username) F(Str, credential))                          \
  R(UiInvite, F(Str, code) F(U32, uses) F(U32, max_uses) F(Opt<I64>, expires_at_ms)               \
                  F(I64, created_by) F(Bool, permanent))                                          \
  R(UiXpEntry, F(I64, user) F(Str, handle) F(I64, xp) F(U32, level))                              \
  R(UiLeaderboard, F(List<UiXpEntry>, entries) F(Opt<U32>, my_rank) F(I64, my_xp) F(U32, level)   \
                       F(I64, level_xp) F(I64, level_cost))                                       \
  R(UiLinkPreview, F(Str, url) F(Opt<Str>, title) F(Opt<Str>, description) F(Opt<Str>, site)      \
                       F(Opt<Bytes>, image))                                                      \
  R(UiProfile, F(Str, username) F(Opt<Str>, avatar) F(Str, bio) F(Str, status)                    \
                   F(UiPresence, presence) F(Str, status_emoji) F(Opt<I64>, status_until_ms)      \
                       F(Opt<Str>, banner) F(U32, accent) F(Str, activity_kind) F(Str, activity)) \
  R(UiMember, F(I64, user) F(Str, handle) F(UiProfile, profile) F(List<I64>, roles) F(            \
                  UiStatus, status) F(Bool, is_owner) F(Bool, bot) F(Opt<I64>, timeout_until_ms)) \
  R(UiMessage, F(I64, id) F(I64, channel) F(I64, from) F(Opt<Str>, text) F(I64, sent_at_ms))      \
  R(UiMoments, F(I64, user) F(Str, handle) F(I64, channel) F(I64, last_at_ms) F(U32, count))      \
  R(UiNewBot, F(I64, user) F(Str, handle) F(Str, token))                                          \
  R(UiNewWebhook, F(I64, id) F(Str, token))                                                       \
  R(UiPermission, F(I64, bit) F(Str, label) F(Str, description))                                  \
  R(UiPrivacy, F(UiAudience, dms) F(UiAudience, friend_requests))                                 \
  R(UiProfileOverride,                                                                            \
    F(Opt<Str>, username) F(Opt<Str>, avatar) F(Opt<Str>, bio) F(Opt<Str>, status))               \
  R(UiRole, F(I64, id) F(Str, name) F(U32, color) F(I64, permissions) F(I32, position)            \
                F(Bool, is_default))                                                              \
  R(UiServer, F(I64, id) F(Str, name) F(I64, owner) F(Str, icon) F(I64, my_permissions)           \
                  F(List<UiRole>, roles) F(List<UiChannel>, channels) F(Bool, public_)            \
                      F(Str, description) F(Opt<I64>, my_timeout_until_ms) F(Bool, group))        \
  R(UiSignInRequest, F(Str, url) F(Str, state) F(Str, verifier))                                  \
  R(UiUpload, F(Str, reference) F(Str, key))                                                      \
  R(UiUserActivity, F(I64, user) F(UiActivity, activity))                                         \
  R(UiUserStatus, F(I64, user) F(UiStatus, status))                                               \
  R(UiVoiceMember, F(I64, user) F(Bool, muted) F(Bool, video))                                    \
  R(UiVoiceRoom, F(I64, channel) F(List<UiVoiceMember>, members))                                 \
  R(UiWebhook, F(I64, id) F(I64, channel) F(Str, name))

// --------------------------------------------------------------- events
//
// E(index, variant, fields): the UiEvent variants in index order, each with
// F(type, member) in wire order.
#define VEL_BRIDGE_EVENTS(E, F)                                   \
  E(0, Dm, F(I64, peer) F(Bool, mine) F(Str, text) F(I64, at_ms)) \
  E(1, ChannelMessage, F(UiMessage, message))                     \
  E(2, ChannelGranted, F(I64, channel))                           \
  E(3, Presence, F(I64, user) F(UiStatus, status))                \
  E(4, ProfileChanged, F(I64, user))                              \
  E(5, ServerChanged, F(I64, server))                             \
  E(6, FriendsChanged, )                                          \
  E(7, MessageDeleted, F(I64, channel) F(I64, id))                \
  E(8, PinsChanged, F(I64, channel))                              \
  E(9, Typing, F(I64, user) F(Opt<I64>, channel))                 \
  E(10, CallSignal, F(I64, from) F(I64, channel) F(Str, body))    \
  E(11, VoiceRoom, F(UiVoiceRoom, room))                          \
  E(12, Activity, F(I64, user) F(Opt<UiActivity>, activity))      \
  E(13, Banned, F(Str, reason))                                   \
  E(14, Disconnected, )                                           \
  E(15, UploadProgress, F(U64, upload) F(I64, sent) F(I64, total))

// -------------------------------------------------------------- mirrors
//
// M(UI record, enum or event, wire type): the UI value that the core fills
// from a value of the wire protocol (core/wire) field by field, each UI
// field from the wire field of its name (public_ from "public"), enums by
// index. The conversion is derived (core/session/convert.hpp) and checked at
// build time: every UI field needs a wire field of its name and a type that
// converts. The core's own concern: this list never crosses the bridge, is
// not part of the content hash and the UI side never reads it.
#define VEL_BRIDGE_MIRRORS(M)                       \
  M(UiStatus, Status)                               \
  M(UiPresence, Presence)                           \
  M(UiFriendState, FriendState)                     \
  M(UiAudience, Audience)                           \
  M(UiChannelKind, ChannelKind)                     \
  M(UiAdminHour, AdminHour)                         \
  M(UiAdminNode, AdminNode)                         \
  M(UiAdminOverview, AdminOverview)                 \
  M(UiAdminServer, AdminServer)                     \
  M(UiAdminUser, AdminUser)                         \
  M(UiAuditEntry, AuditEntry)                       \
  M(UiBan, BanInfo)                                 \
  M(UiBlocked, BlockedUser)                         \
  M(UiChannel, ChannelSummary)                      \
  M(UiChannelOverride, ChannelOverride)             \
  M(UiDirectoryEntry, DirectoryEntry)               \
  M(UiDm, DmEntry)                                  \
  M(UiEmoji, EmojiInfo)                             \
  M(UiFriend, FriendInfo)                           \
  M(UiIceServer, IceServer)                         \
  M(UiInvite, InviteInfo)                           \
  M(UiLinkPreview, LinkPreview)                     \
  M(UiMember, MemberInfo)                           \
  M(UiMoments, MomentsInfo)                         \
  M(UiPrivacy, Privacy)                             \
  M(UiProfile, Profile)                             \
  M(UiRole, RoleInfo)                               \
  M(UiServer, ServerSummary)                        \
  M(UiVoiceMember, VoiceMember)                     \
  M(UiVoiceRoom, VoiceRoom)                         \
  M(UiWebhook, WebhookInfo)                         \
  M(ui::ChannelGranted, server_msg::ChannelGranted) \
  M(ui::Presence, server_msg::PresenceChanged)      \
  M(ui::ProfileChanged, server_msg::ProfileChanged) \
  M(ui::ServerChanged, server_msg::ServerChanged)   \
  M(ui::FriendsChanged, server_msg::FriendsChanged) \
  M(ui::MessageDeleted, server_msg::MessageDeleted) \
  M(ui::PinsChanged, server_msg::PinsChanged)       \
  M(ui::Typing, server_msg::Typing)                 \
  M(ui::VoiceRoom, server_msg::VoiceRoom)           \
  M(ui::Activity, server_msg::ActivityChanged)      \
  M(ui::Banned, server_msg::AccountBanned)
