// The request handler's part for communities: servers as a whole, channels
// with their order, slow mode and per-role overrides, roles and who holds
// them, members and their per-server profiles, moderation (kicks, bans,
// time-outs) with the audit log, invites and the public directory.
//
// Every right is checked here, never trusted to the client: a member holds a
// permission when it holds Administrator or every bit asked for, and the
// owner holds them all. Nobody hands out bits they don't hold themselves,
// through a role or a channel override. Moments servers, which belong to the
// moments feature, are no communities and are refused as unknown.
#include <algorithm>
#include <string>
#include <string_view>

#include "devserver/handler_internal.hpp"
#include "devserver/util.hpp"

namespace vel::devserver {
namespace {

constexpr std::size_t kMaxName = limits::kMaxName;
constexpr std::size_t kMaxTopic = 1024;
constexpr std::size_t kMaxReason = 300;
constexpr std::size_t kMaxDescription = 300;
// Like the reason and the description, a search is measured in Unicode scalar values through
// require_length, not in bytes.
constexpr std::size_t kMaxQuery = 100;
constexpr std::size_t kMaxRoles = 250;
constexpr std::size_t kMaxOrder = 1000;
constexpr std::uint32_t kAuditPage = 50;
constexpr std::uint32_t kDirectoryPage = 50;
constexpr std::uint32_t kMaxSlowModeSecs = 6 * 60 * 60;
// 2,419,200 seconds. In milliseconds that no longer fits a signed 32-bit number, so the end of a
// time-out is computed in 64 bits.
constexpr std::uint32_t kMaxTimeoutSecs = 28 * 24 * 60 * 60;

// Unicode scalar values in valid UTF-8 text.
std::size_t scalars(std::string_view text) {
  // Counts the bytes that start a character by skipping continuation bytes, which have the form
  // 10xxxxxx: "é" is C3 A9 and counts as 1.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char ch) {
    return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  }));
}

// Both bounds are inclusive; a minimum of 0 lets empty text through.
void require_length(std::string_view text, std::size_t min, std::size_t max, const char* message) {
  const std::size_t n = scalars(text);
  require(n >= min && n <= max, message);
}

// The refusal for a missing right, named after its first bit.
const char* refusal_for(std::uint64_t bits) {
  // The order of these tests decides the text when several bits were asked for: ManageServer with
  // ManageRoles is refused as managing the server.
  if (bits & perm::ManageServer)
    return "you don't have permission to manage this server";
  if (bits & perm::ManageChannels)
    return "you don't have permission to manage channels";
  if (bits & perm::ManageRoles)
    return "you don't have permission to manage roles";
  if (bits & perm::CreateInvites)
    return "you don't have permission to create invites";
  if (bits & perm::KickMembers)
    return "you don't have permission to kick members";
  if (bits & perm::BanMembers)
    return "you don't have permission to ban members";
  if (bits & perm::TimeoutMembers)
    return "you don't have permission to time out members";
  if (bits & perm::ViewAuditLog)
    return "you don't have permission to view the audit log";
  if (bits & perm::ManageBots)
    return "you don't have permission to manage bots and webhooks";
  // Left for bits without a text of their own: Administrator, SendMessages and ManageMessages.
  return "you don't have permission to do that";
}

// Handing out bits (in a role or an override) takes holding them.
void require_within(std::uint64_t mine, std::uint64_t bits) {
  // What remains after masking out `mine` are the bits the caller lacks. Holding 0110 and handing
  // out 0011 leaves 0001, so it is refused; Administrator passes whatever the bits are.
  require((mine & perm::Administrator) != 0 || (bits & perm::All & ~mine) == 0,
          "you can't grant permissions you don't have");
}

}  // namespace

// Uses the largest unit that divides the time without a rest, so nothing is rounded: 3600 gives "1
// hour", but 5400 gives "90 minutes". Zero divides by the first unit and would read "0 weeks", so
// the callers here deal with 0 before calling.
std::string duration_text(std::uint32_t seconds) {
  struct Unit {
    std::uint32_t secs;
    const char* name;
  };
  static constexpr Unit kUnits[] = {
      {604800, "week"}, {86400, "day"}, {3600, "hour"}, {60, "minute"}, {1, "second"}};
  for (const Unit& u : kUnits) {
    if (seconds % u.secs == 0) {
      const std::uint32_t n = seconds / u.secs;
      return std::to_string(n) + " " + u.name + (n == 1 ? "" : "s");
    }
  }
  return std::to_string(seconds) + " seconds";
}

namespace {

// The audit log's name for a channel; a divider is a heading and gets no "#".
std::string channel_label(const ChannelRow& ch) {
  return ch.kind == wire::ChannelKind::Divider ? ch.name : "#" + ch.name;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty())
      out += ", ";
    out += p;
  }
  return out;
}

// A linear search, kept affordable by the limits on the lists that requests send, kMaxRoles and
// kMaxOrder.
bool contains(const std::vector<std::int64_t>& ids, std::int64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Fields that aren't set are skipped, and an empty text is accepted.
void check_server_profile(const wire::ProfileOverride& p) {
  if (p.username)
    require_length(*p.username, 0, 64, "a display name is at most 64 characters");
  if (p.avatar)
    require_length(*p.avatar, 0, 64, "a picture reference is at most 64 characters");
  if (p.bio)
    require_length(*p.bio, 0, 1000, "a bio is at most 1000 characters");
  if (p.status)
    require_length(*p.status, 0, 128, "a status is at most 128 characters");
}

}  // namespace

// ------------------------------------------------------------- the basics

ServerRow Handler::community_server(std::int64_t server) {
  // A moments server gets the same answer as an id that doesn't exist, so the reply doesn't tell
  // the two apart.
  auto s = store_.servers().server(server);
  require(s.has_value() && !store_.social().is_moments_server(server), "no such server");
  return std::move(*s);
}

// Comes before require_right in the handlers, so an outsider is told about the missing membership
// and not about a missing right.
ServerRow Handler::member_server(Ctx& c, std::int64_t server) {
  ServerRow s = community_server(server);
  require(store_.servers().is_server_member(server, c.me()), "you are not a member of this server");
  return s;
}

// Judges the server-wide permissions: a channel override that allows ManageChannels doesn't pass
// this check. The caller's full set is returned so that a handler can hand it to require_within.
std::uint64_t Handler::require_right(Ctx& c, const ServerRow& server, std::uint64_t bits) {
  const std::uint64_t mine = permissions(server, c.me());
  if (!has(mine, bits))
    throw Refusal{refusal_for(bits)};
  return mine;
}

// The channel's row leads to its server. Membership isn't checked here, so handlers call
// member_server with the returned id next.
std::pair<ServerRow, ChannelRow> Handler::community_channel(std::int64_t channel) {
  auto ch = store_.channels().channel(channel);
  require(ch.has_value(), "no such channel");
  auto s = store_.servers().server(ch->server);
  require(s.has_value() && !store_.social().is_moments_server(ch->server), "no such channel");
  return {std::move(*s), std::move(*ch)};
}

// Starts from the server-wide permissions and lays the channel's overrides over them.
// Administrator skips that step, so no override or announcement rule can lock an administrator
// out; moments servers use the base permissions unchanged.
std::uint64_t Handler::channel_permissions(const ServerRow& server, const ChannelRow& ch,
                                           std::int64_t user) {
  const std::uint64_t base = permissions(server, user);
  if ((base & perm::Administrator) != 0 || store_.social().is_moments_server(server.id))
    return base;
  if (!store_.servers().is_server_member(server.id, user))
    return 0;
  const auto everyone = store_.servers().default_role(server.id);
  // SetMemberRoles refuses the default role, so it isn't expected among the held ones and its
  // override is matched separately.
  const std::vector<std::int64_t> held = store_.servers().member_roles(server.id, user);
  std::uint64_t allow = 0;
  std::uint64_t deny = 0;
  // Bits of all matching roles are collected first and applied once, so the order of the overrides
  // doesn't matter.
  for (const wire::ChannelOverride& o : store_.channels().channel_overrides(ch.id)) {
    if (o.role == everyone || contains(held, o.role)) {
      allow |= o.allow;
      deny |= o.deny;
    }
  }
  // No override gives or takes Administrator.
  constexpr std::uint64_t kOverridable = perm::All & ~perm::Administrator;
  allow &= kOverridable;
  deny &= kOverridable;
  // Allow is applied after deny and wins: if one role denies SendMessages and another allows it,
  // the member can send.
  std::uint64_t bits = (base & ~deny) | allow;
  // In an announcement channel the base permission isn't enough to post; SendMessages has to come
  // from an override that allows it.
  if (ch.announcement && (allow & perm::SendMessages) == 0)
    bits &= ~perm::SendMessages;
  return bits;
}

std::optional<std::int64_t> Handler::timed_out_until(std::int64_t server, std::int64_t user) {
  const auto until = store_.community().timeout_until(server, user);
  // A time-out that has run out may still be stored, so the clock decides; at the very millisecond
  // of its end it no longer counts.
  if (until && *until > now())
    return until;
  return std::nullopt;
}

// Runs the checks from the broadest to the narrowest: the right to send, a running time-out, then
// slow mode. A silent post skips the first and the last, but a time-out stops it too.
void Handler::check_may_post(const ServerRow& server, const ChannelRow& ch, std::int64_t user,
                             bool silent) {
  const std::uint64_t bits = channel_permissions(server, ch, user);
  if (!silent)
    require(has(bits, perm::SendMessages), "you don't have permission to send messages here");
  require(!timed_out_until(server.id, user).has_value(), "you are timed out in this server");
  // Whoever may manage messages isn't slowed down.
  if (silent || has(bits, perm::ManageMessages))
    return;
  if (const std::uint32_t slow = store_.channels().slowmode(ch.id); slow > 0) {
    const auto last = store_.messages().last_post_ms(ch.id, user);
    // No earlier post means no wait. With 10 seconds of slow mode and a last post at 50,000 ms, a
    // post at 59,999 is refused and one at 60,000 goes through.
    require(!last || now() - *last >= static_cast<std::int64_t>(slow) * 1000,
            "slow mode is on in this channel: wait a little before posting again");
  }
}

// The summary is made for one user: permissions, visible channels and the time-out are all theirs,
// so it must not be sent to anyone else.
wire::ServerSummary Handler::server_summary(const ServerRow& s, std::int64_t user) {
  const std::uint64_t mine = permissions(s, user);
  const ServerInfoRow info = store_.servers().server_info(s.id);
  wire::ServerSummary sum;
  sum.id = s.id;
  sum.name = s.name;
  sum.owner = s.owner;
  sum.icon = info.icon;
  sum.my_permissions = mine;
  sum.roles = store_.servers().roles(s.id);
  sum.public_ = info.listed;
  sum.description = info.description;
  sum.my_timeout_until_ms = timed_out_until(s.id, user);
  sum.group = store_.servers().is_group(s.id);
  for (const ChannelRow& ch : store_.channels().channels_of(s.id)) {
    const bool divider = ch.kind == wire::ChannelKind::Divider;
    // Dividers are headings everyone sees; other channels only their members.
    if (!divider && !store_.channels().channel_visible_from(ch.id, user))
      continue;
    const std::uint64_t bits = channel_permissions(s, ch, user);
    wire::ChannelSummary cs;
    cs.id = ch.id;
    cs.name = ch.name;
    cs.kind = ch.kind;
    cs.everyone = ch.everyone;
    cs.history_visible = ch.history_visible;
    cs.topic = ch.topic;
    cs.announcement = ch.announcement;
    cs.forum = ch.forum;
    // Dividers hold no messages, so they report no slow mode and can_send is false whatever the
    // permissions say.
    cs.slowmode = divider ? 0 : store_.channels().slowmode(ch.id);
    // Includes a running time-out but not slow mode, which is reported as its own field. This is a
    // hint for the client; check_may_post makes the decision when a post arrives.
    cs.can_send = !divider && has(bits, perm::SendMessages) && !sum.my_timeout_until_ms.has_value();
    cs.can_manage = has(bits, perm::ManageChannels);
    cs.voice = ch.voice;
    sum.channels.push_back(std::move(cs));
  }
  return sum;
}

void Handler::require_not_bot(std::int64_t user) {
  require(!store_.integrations().is_bot(user), "a bot can only be in its own server");
}

// Both refusals come before the first write. It doesn't ask whether the user is a member already,
// so callers check that themselves, as JoinPublic does.
void Handler::admit_member(Ctx& c, const ServerRow& server, std::int64_t user) {
  require_not_bot(user);
  require(!store_.community().is_banned_from(server.id, user), "you are banned from this server");
  store_.servers().add_server_member(server.id, user);
  for (const ChannelRow& ch : store_.channels().channels_of(server.id)) {
    // Channels not open to everyone are left out; a member gets into those through Grant.
    if (ch.kind == wire::ChannelKind::Text && ch.everyone)
      add_to_channel(c, ch, user);
  }
  // The new member is in the server's list by now and is excluded here, since the request that let
  // them in already has its own answer.
  push_to_server(c, server.id, sm::ServerChanged{server.id}, user);
}

// Takes the user out from the inside: voice room, channels, then the server. The rights to do so
// are the caller's to check, as LeaveServer, Kick and Ban do.
void Handler::remove_member(Ctx& c, const ServerRow& server, std::int64_t user) {
  if (const auto voice = store_.media().voice_of(user)) {
    const auto ch = store_.channels().channel(voice->channel);
    // The user's voice room may belong to another server, and then they stay in it.
    if (ch && ch->server == server.id)
      leave_voice(c, user);
  }
  for (const ChannelRow& ch : store_.channels().channels_of(server.id)) {
    // Channels the user wasn't in need no new key, so they are passed over before anything is
    // marked.
    if (!store_.channels().channel_visible_from(ch.id, user))
      continue;
    // Must come before the push below, which reads the member list: RotationRequired then goes to
    // those who stay and not to the one who left.
    store_.channels().remove_channel_member(ch.id, user);
    // What is written from now on must be out of the former member's reach.
    if (ch.epoch > 0) {
      store_.channels().set_rotation_pending(ch.id, true);
      push_to_channel(c, ch.id, sm::RotationRequired{ch.id}, std::nullopt);
    }
  }
  store_.servers().remove_server_member(server.id, user);
  // The removed user is no longer found by push_to_server, so they are told separately.
  c.push(user, sm::ServerChanged{server.id});
  push_to_server(c, server.id, sm::ServerChanged{server.id}, std::nullopt);
}

void Handler::audit(Ctx& c, std::int64_t server, std::string_view action, std::string_view target,
                    std::string_view detail) {
  // The entry is written in the request's transaction with the caller as the actor, so a request
  // refused later on leaves no trace in the log.
  store_.community().add_audit(server, c.me(), action, target, detail, now());
}

// The fallback keeps an audit entry possible when the account can't be found.
std::string Handler::at_handle(std::int64_t user) {
  const auto u = store_.accounts().user(user);
  return u ? "@" + u->handle : "someone";
}

// With its tokens gone the bot can't sign in with them again, and the disconnect closes its open
// connections after the pushes have gone out. Until then answer() refuses what it sends.
void Handler::remove_bot_account(Ctx& c, std::int64_t bot) {
  store_.integrations().remove_bot(bot);
  store_.accounts().delete_tokens(bot);
  c.out.disconnect.push_back(bot);
}

// --------------------------------------------------------------- servers

Reply Handler::on(Ctx& c, const cm::UpdateServer& m) {
  // Absent fields stay as they are, and a value equal to the stored one isn't a change, so
  // resending the current settings writes no audit entry and pushes nothing.
  const ServerRow s = member_server(c, m.server);
  require_right(c, s, perm::ManageServer);
  std::vector<std::string> changes;
  if (m.name) {
    require(!m.name->empty() && m.name->size() <= kMaxName, "a server name is 1 to 100 characters");
    if (*m.name != s.name) {
      store_.servers().set_server_name(s.id, *m.name);
      changes.push_back("name \"" + *m.name + "\"");
    }
  }
  if (m.icon) {
    // A refusal here also undoes a name written just above, because the whole request is one
    // transaction.
    require_length(*m.icon, 0, 64, "a picture reference is at most 64 characters");
    if (*m.icon != store_.servers().server_info(s.id).icon) {
      store_.servers().set_server_icon(s.id, *m.icon);
      changes.emplace_back(m.icon->empty() ? "icon removed" : "new icon");
    }
  }
  if (!changes.empty()) {
    // Name and icon share one entry. `s` was read before the update, so the target is the old name
    // and the detail has the new one.
    audit(c, s.id, "server.update", s.name, joined(changes));
    push_to_server(c, s.id, sm::ServerChanged{s.id}, std::nullopt);
  }
  return sm::Ok{};
}

Reply Handler::on(Ctx& c, const cm::DeleteServer& m) {
  const ServerRow s = member_server(c, m.server);
  // Administrator isn't enough here; the owner alone can do this.
  require(s.owner == c.me(), "only the owner can delete the server");
  // Read before the deletion, after which the server can no longer be asked whom to tell. That is
  // also why the push below takes this list and not push_to_server.
  const std::vector<std::int64_t> members = store_.servers().server_members(s.id);
  for (const ChannelRow& ch : store_.channels().channels_of(s.id)) {
    // Voice rooms are emptied while their channels still exist.
    for (const wire::VoiceMember& v : store_.media().voice_members(ch.id))
      leave_voice(c, v.user);
  }
  // A bot belongs to a single server, so its account ends together with the server.
  for (const std::int64_t bot : store_.integrations().bots_of(s.id))
    remove_bot_account(c, bot);
  store_.servers().delete_server(s.id);
  c.push(members, sm::ServerChanged{s.id});
  return sm::Ok{};
}

Reply Handler::on(Ctx& c, const cm::LeaveServer& m) {
  const ServerRow s = member_server(c, m.server);
  // Keeps a server from being left without the one member who can delete it.
  require(s.owner != c.me(), "the owner can't leave the server; delete it instead");
  remove_member(c, s, c.me());
  return sm::Ok{};
}

Reply Handler::on(Ctx& c, const cm::SetServerProfile& m) {
  // Membership is enough, since the profile written is the caller's own.
  const ServerRow s = member_server(c, m.server);
  if (m.profile)
    check_server_profile(*m.profile);
  store_.servers().set_server_profile(s.id, c.me(), m.profile);
  // Nobody is excluded, so the caller's other connections hear of the new profile as well.
  push_to_server(c, s.id, sm::ProfileChanged{c.me()}, std::nullopt);
  return sm::Ok{};
}

// -------------------------------------------------------------- channels

Reply Handler::on(Ctx& c, const cm::DeleteChannel& m) {
  // The request names a channel only, so the server comes from the channel's row. The
  // member_server call is there for its membership check; its result isn't needed.
  const auto [s, ch] = community_channel(m.channel);
  member_server(c, s.id);
  require_right(c, s, perm::ManageChannels);
  // Done before the deletion, while the voice room can still be found by its channel.
  for (const wire::VoiceMember& v : store_.media().voice_members(ch.id))
    leave_voice(c, v.user);
  store_.channels().delete_channel(ch.id);
  // `ch` is a copy taken earlier, so the label is still at hand after the deletion.
  audit(c, s.id, "channel.delete", channel_label(ch), "");
  push_to_server(c, s.id, sm::ServerChanged{s.id}, std::nullopt);
  return sm::Ok{};
}

Reply Handler::on(Ctx& c, const cm::UpdateChannel& m) {
  const auto [s, ch] = community_channel(m.channel);
  member_server(c, s.id);
  require_right(c, s, perm::ManageChannels);
  std::vector<std::string> changes;
  if (m.name) {
    require(!m.name->empty() && m.name->size() <= kMaxName,
            "a channel name is 1 to 100 characters");
    if (*m.name != ch.name) {
      // The label is made from a copy with the new name so that the kind still decides about the
      // "#". Renaming "general" to "news" logs "renamed to #news" for the target "#general".
      ChannelRow renamed = ch;
      renamed.name = *m.name;
      changes.push_back("renamed to " + channel_label(renamed));
    }
  }
  if (m.topic) {
    require(m.topic->size() <= kMaxTopic, "a channel topic is at most 1024 bytes");
    if (*m.topic != ch.topic)
      changes.emplace_back(m.topic->empty() ? "topic removed" : "new topic");
  }
  // Both fields are checked by now. The call is made even when nothing differs; the audit entry
  // and the push depend on `changes`.
  store_.channels().update_channel(ch.id, m.name, m.topic);
  if (!changes.empty()) {
    audit(c, s.id, "channel.update", channel_label(ch), joined(changes));
    push_to_server(c, s.id, sm::ServerChanged{s.id}, std::nullopt);
  }
  return sm::Ok{};
}

// The channels named come first, in that order (a repeated id counts once);
// the others keep their order after them.
Reply Handler::on(Ctx& c, const cm::ReorderChannels& m) {
  const ServerRow s = member_server(c, m.server);
  require_right(c, s, perm::ManageChannels);
  // Bounds the request before the linear searches below run over it.
  require(m.order.size() <= kMaxOrder, "too many channels in one order");
  const std::vector<ChannelRow> channels = store_.channels().channels_of(s.id);
  std::vector<std::int64_t> current;
  for (const ChannelRow& ch : channels)
    current.push_back(ch.id);
  std::vector<std::int64_t> order;
  for (const std::int64_t id : m.order) {
    // An unknown id refuses the whole order. With channels 1, 2, 3, 4 and the order 3, 1, 3 the
    // result is 3, 1, 2, 4.
    require(contains(current, id), "a channel in that order isn't in this server");
    if (!contains(order, id))
      order.push_back(id);
  }
  for (const std::int64_t id : current) {
    if (!contains(order, id))
      order.push_back(id);
  }
  // An empty order, or one that changes nothing, ends here without writes or a push.
  if (order == current)
    return sm::Ok{};
  // Every channel is numbered anew from 0, so no two share a position whatever was stored before.
  for (std::size_t i = 0; i < order.size(); ++i)
    store_.channels().set_channel_position(order[i], static_cast<std::int64_t>(i));
  push_to_server(c, s.id, sm::ServerChanged{s.id}, std::nullopt);
  return sm::Ok{};
}

// Applies to members added from now on (see add_to_channel).
Reply Handler::on(Ctx& c, const cm::SetHistoryVisible& m) {
  const auto [s, ch] = community_channel(m.channel);
  member_server(c, s.id);
  require_right(c, s, perm::ManageChannels);
  require(ch.kind == wire::ChannelKind::Text, "a divider has no messages");
  // Setting the value it already has is answered with Ok but is neither logged nor pushed.
  if (ch.history_visible != m.visible) {
    store_.channels().set_history_visible(ch.id, m.visible);
    audit(c, s.id, "channel.update", channel_label(ch),
          m.visible ? "new members can read older messages"
                    : "new members can't read older messages");
    push_to_server(c, s.id, sm::ServerChanged{s.id}, std::nullopt);
  }
  return sm::Ok{};
}

Reply Handler::on(Ctx& c, const cm::ChannelOverrides& m) {
  const auto [s, ch] = community_channel(m.channel);
  member_server(c, s.id);
  // Reading the overrides takes the same right as changing them.
  require_right(c, s, perm::ManageChannels);
  return sm::ChannelOverrides{ch.id, store_.channels().channel_overrides(ch.id)};
}

Reply Handler::on(Ctx& c, const cm::SetChannelOverride& m) {
  const auto [s, ch] = community_channel(m.channel);
  member_server(c, s.id);
  const std::uint64_t mine = require_right(c, s, perm::ManageChannels);
  require(ch.kind == wire::ChannelKind::Text, "a divider has no permissions of its own");
  const auto role = store_.servers().role(m.role);
  // Role ids aren't tied to a server in the request, so a role of another server has to be turned
  // away here.
  require(role && role->server == s.id, "no such role");
  // A role without a stored override counts as one that allows and denies nothing.
  wire::ChannelOverride before{m.role, 0, 0};
  for (const wire::ChannelOverride& o : store_.channels().channel_overrides(ch.id)) {
    if (o.role == m.role)
      before = o;
  }
  // The exclusive or leaves just the bits that change, so taking a bit away needs it as much as
  // giving it. Going from allow 0011 to 0110 asks for 0101; a bit the caller lacks may stay as
  // long as it isn't touched.
  require_within(mine, (before.allow ^ m.allow) | (before.deny ^ m.deny));
  if (before.allow == m.allow && before.deny == m.deny)
    return sm::Ok{};
  store_.channels().set_channel_override(ch.id, m.role, m.allow, m.deny);
  audit(c, s.id, "channel.permissions", channel_label(ch), role->info.name);
  push_to_server(c, s.id, sm::ServerChanged{s.id}, std::nullopt);
  return sm::Ok{};
}

Reply Handler::on(Ctx& c, const cm::SetSlowMode& m) {
  const auto [s, ch] = community_channel(m.channel);
  member_server(c, s.id);
  require_right(c, s, perm::ManageChannels);
  require(ch.kind == wire::ChannelKind::Text, "a divider has no messages");
  require(m.seconds <= kMaxSlowModeSecs, "slow mode is at most 6 hours");
  // Compared with the stored value first, so repeating a setting adds no audit entry.
  if (store_.channels().slowmode(ch.id) != m.seconds) {
    store_.channels().set_slowmode(ch.id, m.seconds);
    audit(c, s.id, "channel.slowmode", channel_label(ch),
          m.seconds == 0 ? "off" : duration_text(m.seconds));
    push_to_server(c, s.id, sm::ServerChanged{s.id}, std::nullopt);
  }
  return sm::Ok{};
}

// ------------------------------------------------------ roles and members

Reply Handler::on(Ctx& c, const cm::CreateRole& m) {
  const ServerRow s = member_server(c, m.server);
  const std::uint64_t mine = require_right(c, s, perm::ManageRoles);
  require(!m.name.empty() && m.name.size() <= kMaxName, "a role name is 1 to 100 characters");
  // A new role can hold no more than its creator does, unless the creator has Administrator.
  require_within(mine, m.permissions);
  require(store_.servers().roles(s.id).size() < kMaxRoles, "a server has at most 250 roles");
  const std::int64_t role = store_.servers().create_role(
      s.id, m.name, m.color, m.permissions, store_.servers().next_role_position(s.id), false);
  audit(c, s.id, "role.create", m.name, "");
  push_to_server(c, s.id, sm::ServerChanged{s.id}, std::nullopt);
  return sm::RoleCreated{role};
}

// The request names only the role, so the role is looked up first and its server after it; rights
// are then judged in that server.
Reply Handler::on(Ctx& c, const cm::UpdateRole& m) {
  const auto role = store_.servers().role(m.role);
  require(role.has_value(), "no such role");
  const ServerRow s = member_server(c, role->server);
  const std::uint64_t mine = require_right(c, s, perm::ManageRoles);
  if (role->info.is_default) {
    // The default role keeps its name, while its color and permissions may change.
    require(m.name == role->info.name, "the default role can't be renamed");
  } else {
    require(!m.name.empty() && m.name.size() <= kMaxName, "a role name is 1 to 100 characters");
  }
  // Checks the bits that change, not the full set. A role with ManageServer can be renamed by
  // someone without that right, because the exclusive or is 0.
  require_within(mine, role->info.permissions ^ m.permissions);
  if (m.name == role->info.name && m.color == role->info.color &&
      m.permissions == role->info.permissions) {
    return sm::Ok{};
  }
  store_.servers().update_role(m.role, m.name, m.color, m.permissions);
  audit(c, s.id, "role.update", m.name, "");
  push_to_server(c, s.id, sm::ServerChanged{s.id}, std::nullopt);
  return sm::Ok{};
}

Reply Handler::on(Ctx& c, const cm::DeleteRole& m) {
  const auto role = store_.servers().role(m.role);
  require(role.has_value(), "no such role");
  const ServerRow s = member_server(c, role->server);
  const std::uint64_t mine = require_right(c, s, perm::ManageRoles);
  require(!role->info.is_default, "the default role can't be deleted");
  // Deleting takes the role's bits from everyone who holds it, so the caller needs all of them,
  // not just the ones that differ.
  require_within(mine, role->info.permissions);
  store_.servers().delete_role(m.role);
  // Uses the row read before the deletion, which still has the name.
  audit(c, s.id, "role.delete", role->info.name, "");
  push_to_server(c, s.id, sm::ServerChanged{s.id}, std::nullopt);
  return sm::Ok{};
}

// Replaces the member's roles with the ones given (each once).
Reply Handler::on(Ctx& c, const cm::SetMemberRoles& m) {
  const ServerRow s = member_server(c, m.server);
  const std::uint64_t mine = require_right(c, s, perm::ManageRoles);
  require(store_.servers().is_server_member(s.id, m.user),
          "that user isn't a member of this server");
  require(m.roles.size() <= kMaxRoles, "too many roles");
  std::vector<std::int64_t> wanted;
  std::vector<std::string> names;
  for (const std::int64_t id : m.roles) {
    // A repeated id is dropped before the lookup, so neither the stored roles nor the names in the
    // log hold it twice.
    if (contains(wanted, id))
      continue;
    const auto role = store_.servers().role(id);
    require(role && role->server == s.id, "no such role");
    require(!role->info.is_default, "everyone holds the default role already");
    wanted.push_back(id);
    names.push_back(role->info.name);
  }
  // From here on just the difference counts: with A and B held and B and C wanted, the caller
  // needs the permissions of C, which is given, and of A, which is taken. B may exceed the
  // caller's own rights.
  const std::vector<std::int64_t> held = store_.servers().member_roles(s.id, m.user);
  bool changed = false;
  for (const std::int64_t id : wanted) {
    if (!contains(held, id)) {
      require_within(mine, store_.servers().role(id)->info.permissions);
      changed = true;
    }
  }
  for (const std::int64_t id : held) {
    if (!contains(wanted, id)) {
      require_within(mine, store_.servers().role(id)->info.permissions);
      changed = true;
    }
  }
  // Membership in the lists is compared, not their order, so the same roles in another order are
  // no change.
  if (!changed)
    return sm::Ok{};
  store_.servers().set_member_roles(s.id, m.user, wanted);
  // Logs the complete new set of roles, not what was added or removed.
  audit(c, s.id, "member.roles", at_handle(m.user), names.empty() ? "no roles" : joined(names));
  push_to_server(c, s.id, sm::ServerChanged{s.id}, std::nullopt);
  return sm::Ok{};
}

Reply Handler::on(Ctx& c, const cm::ServerMembers& m) {
  const ServerRow s = member_server(c, m.server);
  sm::Members out{s.id, {}};
  for (const std::int64_t id : store_.servers().server_members_by_join(s.id)) {
    const auto u = store_.accounts().user(id);
    // An id without an account is left out of the list instead of failing the request.
    if (!u)
      continue;
    wire::MemberInfo info;
    info.user = id;
    info.handle = u->handle;
    info.profile = profile_of(*u);
    // Laid over the account's profile before the presence is masked, so the check below sees the
    // final values.
    apply_server_profile(info.profile, store_.servers().server_profile(s.id, id));
    // Nobody else learns that a user chose to look offline.
    if (id != c.me() && info.profile.presence == wire::Presence::Invisible)
      info.profile.presence = wire::Presence::Online;
    info.roles = store_.servers().member_roles(s.id, id);
    // Depends on who is asking, as does the presence above, so one member's answer can't be reused
    // for another.
    info.status = status_seen_by(c.me(), id);
    info.is_owner = id == s.owner;
    info.bot = store_.integrations().is_bot(id);
    info.timeout_until_ms = timed_out_until(s.id, id);
    out.members.push_back(std::move(info));
  }
  return out;
}

// A member of the server joins a channel that is not open to everyone.
Reply Handler::on(Ctx& c, const cm::Grant& m) {
  const auto [s, ch] = community_channel(m.channel);
  member_server(c, s.id);
  require_right(c, s, perm::ManageChannels);
  require(ch.kind == wire::ChannelKind::Text, "a divider has no members");
  require(store_.servers().is_server_member(s.id, m.user),
          "that user isn't a member of this server");
  // Someone already in the channel is no error, and they aren't notified a second time.
  if (store_.channels().channel_visible_from(ch.id, m.user))
    return sm::Ok{};
  add_to_channel(c, ch, m.user);
  // Goes to the added user alone, who could not see the channel until now.
  c.push(m.user, sm::ChannelGranted{ch.id});
  return sm::Ok{};
}

Reply Handler::on(Ctx& c, const cm::Revoke& m) {
  const auto [s, ch] = community_channel(m.channel);
  member_server(c, s.id);
  require_right(c, s, perm::ManageChannels);
  require(ch.kind == wire::ChannelKind::Text, "a divider has no members");
  // Membership in such a channel comes with the server, through admit_member, so it can't be taken
  // away on its own.
  require(!ch.everyone, "everyone on the server is in this channel");
  require(store_.channels().channel_visible_from(ch.id, m.user).has_value(),
          "that user isn't in this channel");
  // The user stays in the server, so a voice room in another channel isn't touched.
  if (const auto voice = store_.media().voice_of(m.user); voice && voice->channel == ch.id)
    leave_voice(c, m.user);
  store_.channels().remove_channel_member(ch.id, m.user);
  // The member is out already, so as in remove_member the call for a rotation reaches just those
  // who remain.
  if (ch.epoch > 0) {
    store_.channels().set_rotation_pending(ch.id, true);
    push_to_channel(c, ch.id, sm::RotationRequired{ch.id}, std::nullopt);
  }
  // Sent directly because the user has left the channel's list, while others on the server see no
  // difference.
  c.push(m.user, sm::ServerChanged{s.id});
  return sm::Ok{};
}

// ------------------------------------------------------------ moderation

Reply Handler::on(Ctx& c, const cm::Kick& m) {
  const ServerRow s = member_server(c, m.server);
  require_right(c, s, perm::KickMembers);
  require(m.user != c.me(), "you can't kick yourself");
  // The owner is out of reach for administrators too.
  require(m.user != s.owner, "the owner can't be removed from the server");
  require(store_.servers().is_server_member(s.id, m.user),
          "that user isn't a member of this server");
  // Nothing is stored against the user, so unlike after a ban they can join again.
  remove_member(c, s, m.user);
  audit(c, s.id, "member.kick", at_handle(m.user), "");
  return sm::Ok{};
}

// Also bans a user who is not (or no longer) a member.
Reply Handler::on(Ctx& c, const cm::Ban& m) {
  const ServerRow s = member_server(c, m.server);
  require_right(c, s, perm::BanMembers);
  require(m.user != c.me(), "you can't ban yourself");
  require(m.user != s.owner, "the owner can't be removed from the server");
  require(store_.accounts().user(m.user).has_value(), "no such user");
  require_length(m.reason, 0, kMaxReason, "a ban reason is at most 300 characters");
  // Unlike Kick, this goes on when the user isn't a member, so someone can be kept out before they
  // join or after they have left.
  if (store_.servers().is_server_member(s.id, m.user))
    remove_member(c, s, m.user);
  // admit_member looks for this ban, which is what stops the user from joining again.
  store_.community().add_server_ban(s.id, m.user, m.reason, c.me(), now());
  audit(c, s.id, "member.ban", at_handle(m.user), m.reason);
  return sm::Ok{};
}

Reply Handler::on(Ctx& c, const cm::Unban& m) {
  const ServerRow s = member_server(c, m.server);
  require_right(c, s, perm::BanMembers);
  // The call inside does the removal, and its result says whether there was a ban. Membership
  // isn't restored; the user has to join again.
  require(store_.community().remove_server_ban(s.id, m.user),
          "that user isn't banned from this server");
  audit(c, s.id, "member.unban", at_handle(m.user), "");
  return sm::Ok{};
}

Reply Handler::on(Ctx& c, const cm::Bans& m) {
  const ServerRow s = member_server(c, m.server);
  // The list is for those who may ban, not for all members.
  require_right(c, s, perm::BanMembers);
  return sm::Bans{s.id, store_.community().server_bans(s.id)};
}

// 0 seconds ends a time-out.
Reply Handler::on(Ctx& c, const cm::Timeout& m) {
  const ServerRow s = member_server(c, m.server);
  require_right(c, s, perm::TimeoutMembers);
  require(m.user != c.me(), "you can't time yourself out");
  require(m.user != s.owner, "the owner can't be timed out");
  require(store_.servers().is_server_member(s.id, m.user),
          "that user isn't a member of this server");
  require(m.seconds <= kMaxTimeoutSecs, "a time-out is at most 28 days");
  if (m.seconds == 0) {
    // Read before the time-out is cleared. One that had already run out is cleared as well, but
    // without a log entry or a push, since nothing changes for anyone.
    const bool running = timed_out_until(s.id, m.user).has_value();
    store_.community().set_timeout(s.id, m.user, std::nullopt);
    if (!running)
      return sm::Ok{};
    audit(c, s.id, "member.timeout_end", at_handle(m.user), "");
  } else {
    // Counted from now, not from the end of a running time-out: 600 seconds given at 1,000,000 ms
    // end at 1,600,000.
    store_.community().set_timeout(s.id, m.user,
                                   now() + static_cast<std::int64_t>(m.seconds) * 1000);
    audit(c, s.id, "member.timeout", at_handle(m.user), duration_text(m.seconds));
  }
  // Sent to everyone, as both the user's own summary and the member list show the time-out.
  push_to_server(c, s.id, sm::ServerChanged{s.id}, std::nullopt);
  return sm::Ok{};
}

Reply Handler::on(Ctx& c, const cm::AuditLog& m) {
  const ServerRow s = member_server(c, m.server);
  require_right(c, s, perm::ViewAuditLog);
  // One page at a time; `before` comes from the client and says where the page starts.
  return sm::AuditLog{s.id, store_.community().audit_page(s.id, m.before, kAuditPage)};
}

// ------------------------------------------------- invites and directory

Reply Handler::on(Ctx& c, const cm::Invites& m) {
  const ServerRow s = member_server(c, m.server);
  require_right(c, s, perm::CreateInvites);
  // The handler's clock is passed in, so a clock set with set_clock also governs which invites are
  // listed.
  return sm::Invites{s.id, store_.community().live_invites(s.id, now())};
}

Reply Handler::on(Ctx& c, const cm::DeleteInvite& m) {
  // A code over 64 bytes isn't looked up and gets the same refusal as an unknown one.
  const auto inv = m.code.size() <= 64 ? store_.community().invite(m.code) : std::nullopt;
  require(inv.has_value(), "no such invite");
  const ServerRow s = member_server(c, inv->server);
  // Whoever made the invite needs no right to delete it, not even the one to create invites, but
  // must still be a member.
  require(inv->created_by == c.me() || has(permissions(s, c.me()), perm::ManageServer),
          "you can only delete invites you made");
  store_.community().delete_invite(inv->code);
  audit(c, s.id, "invite.delete", inv->code, "");
  return sm::Ok{};
}

Reply Handler::on(Ctx& c, const cm::SetListing& m) {
  const ServerRow s = member_server(c, m.server);
  require_right(c, s, perm::ManageServer);
  // Refused for a group whatever the request asks, even if it is to be unlisted.
  require(!store_.servers().is_group(s.id), "a group can't be listed in the directory");
  require_length(m.description, 0, kMaxDescription, "a description is at most 300 characters");
  const ServerInfoRow info = store_.servers().server_info(s.id);
  if (info.listed == m.public_ && info.description == m.description)
    return sm::Ok{};
  store_.servers().set_listing(s.id, m.public_, m.description);
  // One entry per request: when the listing changes, that is what is logged, and a description
  // changed along with it isn't mentioned.
  if (info.listed != m.public_) {
    audit(c, s.id, m.public_ ? "server.listed" : "server.unlisted", s.name, "");
  } else {
    audit(c, s.id, "server.update", s.name, "directory description");
  }
  push_to_server(c, s.id, sm::ServerChanged{s.id}, std::nullopt);
  return sm::Ok{};
}

Reply Handler::on(Ctx& c, const cm::Directory& m) {
  // Trimmed before it is measured, so blanks around the search don't count toward its limit. The
  // view points into the request, which outlives this call.
  const std::string_view query = trimmed(m.query);
  require_length(query, 0, kMaxQuery, "a search is at most 100 characters");
  return sm::Directory{store_.community().directory(query, c.me(), kDirectoryPage)};
}

Reply Handler::on(Ctx& c, const cm::JoinPublic& m) {
  // member_server would refuse here, since the caller is normally not a member yet.
  const ServerRow s = community_server(m.server);
  // A member gets the same answer as someone who just joined, even if the server has since left
  // the directory, so repeating the request does no harm.
  if (store_.servers().is_server_member(s.id, c.me()))
    return sm::Joined{s.id};
  require(store_.servers().server_info(s.id).listed && !store_.servers().is_group(s.id),
          "that server isn't listed in the directory");
  // Bots and banned users are refused in there, before anything is written.
  admit_member(c, s, c.me());
  return sm::Joined{s.id};
}

}  // namespace vel::devserver
