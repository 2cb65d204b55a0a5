// The request handler's part for servers as a whole: creating, updating,
// leaving and deleting them, roles and who holds them, members and their
// per-server profiles, and the permission bits a member holds.
//
// Every right is checked here, never trusted to the client: a member holds a
// permission when it holds Administrator or every bit asked for, and the
// owner holds them all. Nobody hands out bits they don't hold themselves.
#include "devserver/server_handler.hpp"

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "core/wire/codec.hpp"
#include "devserver/handler_areas.hpp"
#include "devserver/util.hpp"

namespace vel::devserver {

namespace {

// An empty name and one longer than limits::kMaxName are refused. The caller supplies the text, so
// a new limit also means changing the texts that spell out 100.
void check_name(const std::string& name, const char* message) {
  require(!name.empty() && name.size() <= limits::kMaxName, message);
}

constexpr std::size_t kMaxName = limits::kMaxName;
// CreateRole's refusal text spells this number out, so the two must change together.
// SetMemberRoles uses it too, as the bound on the length of the list it accepts.
constexpr std::size_t kMaxRoles = 250;

// The refusal for a missing right, named after its first bit.
const char* refusal_for(std::uint64_t bits) {
  // The first test that matches wins, so this order ranks the rights when several bits are asked
  // for: ManageChannels | ManageRoles gives the text about channels. require_right passes
  // everything it asked for, not only the bits that are missing.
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
  // Reached for a right that has no text of its own above.
  return "you don't have permission to do that";
}

// Handing out bits (in a role or an override) takes holding them.
void require_within(std::uint64_t mine, std::uint64_t bits) {
  // What is left of the bits after removing the ones held must be zero: holding 0b0011 and handing
  // out 0b0110 leaves 0b0100, which is refused. Bits outside perm::All are not objected to here;
  // permissions() masks them out again when it works out what a member holds.
  require((mine & perm::Administrator) != 0 || (bits & perm::All & ~mine) == 0,
          "you can't grant permissions you don't have");
}

// An absent field is skipped, and the minimum of 0 lets an empty text through.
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

// These are the server-wide bits; server_summary asks channel_permissions for those of a single
// channel. The order of the tests matters: the owner is answered before any lookup, and a moments
// server before the membership test, which would otherwise give 0 because it has no members. A
// timeout takes no bits away here; server_summary applies it to can_send itself.
std::uint64_t ServerHandler::permissions(const ServerRow& server, std::int64_t user) {
  if (server.owner == user)
    return perm::All;
  // A moments channel also takes the posts (reactions) of its members, the
  // owner's friends; its server has no members and nothing else to allow.
  if (store_.social().is_moments_server(server.id))
    return perm::SendMessages;
  if (!store_.servers().is_server_member(server.id, user))
    return 0;
  const std::uint64_t bits = store_.servers().role_permissions(server.id, user);
  // Administrator is widened to the full mask, so callers can test the result for any single right
  // without treating administrators as a special case.
  return (bits & perm::Administrator) != 0 ? perm::All : bits & perm::All;
}

// The creator gets a member row besides being the owner, because member_server looks only at
// membership and would otherwise turn the owner away. The default role is made at position 0 with
// its flag set, which is what UpdateRole and DeleteRole test before they refuse to rename or
// delete it.
Reply ServerHandler::on(RequestContext& c, const cm::CreateServer& m) {
  areas().integrations.require_not_bot(c.me());
  check_name(m.name, "a server name is 1 to 100 characters");
  const std::int64_t server = store_.servers().create_server(m.name, c.me());
  store_.servers().add_server_member(server, c.me());
  store_.servers().create_role(server, "@everyone", 0, perm::EveryoneDefault, 0, true);
  return sm::ServerCreated{server};
}

Reply ServerHandler::on(RequestContext& c, const cm::MyServers&) {
  sm::Servers out;
  for (const ServerRow& s : store_.servers().servers_of(c.me()))
    out.servers.push_back(server_summary(s, c.me()));
  return out;
}

// A moments server gets the same refusal as an id that doesn't exist, so handlers that start here
// can't be used on one and the answer doesn't tell the two apart.
ServerRow ServerHandler::community_server(std::int64_t server) {
  auto s = store_.servers().server(server);
  require(s.has_value() && !store_.social().is_moments_server(server), "no such server");
  return std::move(*s);
}

// The usual first step of a handler that names a server: existence first, then membership. The
// owner gets no exception, and passes because CreateServer adds the owner as a member and
// LeaveServer refuses to let the owner go.
ServerRow ServerHandler::member_server(RequestContext& c, std::int64_t server) {
  ServerRow s = community_server(server);
  require(store_.servers().is_server_member(server, c.me()), "you are not a member of this server");
  return s;
}

// Returns everything the caller holds, not just the bits asked for, so that the role handlers can
// pass it on to require_within without a second lookup.
std::uint64_t ServerHandler::require_right(RequestContext& c, const ServerRow& server,
                                           std::uint64_t bits) {
  const std::uint64_t mine = permissions(server, c.me());
  if (!has(mine, bits))
    throw Refusal{refusal_for(bits)};
  return mine;
}

// The summary is made for one user: the permissions, the timeout, the list of channels and the
// can_ flags all depend on who asks, so a result must not be reused for somebody else.
wire::ServerSummary ServerHandler::server_summary(const ServerRow& s, std::int64_t user) {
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
  sum.my_timeout_until_ms = areas().community.timed_out_until(s.id, user);
  sum.group = store_.servers().is_group(s.id);
  for (const ChannelRow& ch : store_.channels().channels_of(s.id)) {
    const bool divider = ch.kind == wire::ChannelKind::Divider;
    // Dividers are headings everyone sees; other channels only their members.
    if (!divider && !store_.channels().channel_visible_from(ch.id, user))
      continue;
    const std::uint64_t bits = areas().channels.channel_permissions(s, ch, user);
    wire::ChannelSummary cs;
    cs.id = ch.id;
    cs.name = ch.name;
    cs.kind = ch.kind;
    cs.everyone = ch.everyone;
    cs.history_visible = ch.history_visible;
    cs.topic = ch.topic;
    cs.announcement = ch.announcement;
    cs.forum = ch.forum;
    cs.slowmode = divider ? 0 : store_.channels().slowmode(ch.id);
    // Three conditions must hold: with SendMessages in a text channel but a timeout still running,
    // can_send is false. can_manage is not affected by the timeout.
    cs.can_send = !divider && has(bits, perm::SendMessages) && !sum.my_timeout_until_ms.has_value();
    cs.can_manage = has(bits, perm::ManageChannels);
    cs.voice = ch.voice;
    sum.channels.push_back(std::move(cs));
  }
  return sum;
}

// Checks only that the user is no bot and isn't banned; whether the user may join at all is for
// the caller to settle first. The server membership is stored before the channels are joined.
void ServerHandler::admit_member(RequestContext& c, const ServerRow& server, std::int64_t user) {
  areas().integrations.require_not_bot(user);
  require(!store_.community().is_banned_from(server.id, user), "you are banned from this server");
  store_.servers().add_server_member(server.id, user);
  for (const ChannelRow& ch : store_.channels().channels_of(server.id)) {
    // Only text channels open to everyone are joined here. A channel with restricted membership
    // takes a separate Grant.
    if (ch.kind == wire::ChannelKind::Text && ch.everyone)
      areas().channels.add_to_channel(c, ch, user);
  }
  c.push_to_server(server.id, sm::ServerChanged{server.id}, user);
}

// Checks no rights and doesn't look for the owner, so callers must do both first, as LeaveServer
// does. Voice is left while the channel memberships still exist, then the channels go, and the
// server membership last.
void ServerHandler::remove_member(RequestContext& c, const ServerRow& server, std::int64_t user) {
  // The user may be in a voice channel of some other server, and that call must go on, so the
  // channel's server is compared before leaving.
  if (const auto voice = store_.media().voice_of(user)) {
    const auto ch = store_.channels().channel(voice->channel);
    if (ch && ch->server == server.id)
      areas().calls.leave_voice(c, user);
  }
  for (const ChannelRow& ch : store_.channels().channels_of(server.id)) {
    // A channel the user isn't in needs no removal, and skipping it also spares its members a
    // rotation that nothing calls for.
    if (!store_.channels().channel_visible_from(ch.id, user))
      continue;
    store_.channels().remove_channel_member(ch.id, user);
    // What is written from now on must be out of the former member's reach.
    if (ch.epoch > 0) {
      // The mark is stored as well as announced, since a push alone would leave no record that the
      // rotation is still due. A channel at epoch 0 gets neither.
      store_.channels().set_rotation_pending(ch.id, true);
      c.push_to_channel(ch.id, sm::RotationRequired{ch.id}, std::nullopt);
    }
  }
  store_.servers().remove_server_member(server.id, user);
  // The user is no longer among the server's members at this point, so the news goes to them
  // separately.
  c.push(user, sm::ServerChanged{server.id});
  c.push_to_server(server.id, sm::ServerChanged{server.id}, std::nullopt);
}

Reply ServerHandler::on(RequestContext& c, const cm::UpdateServer& m) {
  const ServerRow s = member_server(c, m.server);
  require_right(c, s, perm::ManageServer);
  // Collects a text for each value that really changed. Sending the current name together with a
  // different icon leaves just "new icon", and so one audit entry; sending only current values
  // leaves it empty, and nothing is recorded or pushed.
  std::vector<std::string> changes;
  if (m.name) {
    require(!m.name->empty() && m.name->size() <= kMaxName, "a server name is 1 to 100 characters");
    if (*m.name != s.name) {
      store_.servers().set_server_name(s.id, *m.name);
      changes.push_back("name \"" + *m.name + "\"");
    }
  }
  if (m.icon) {
    require_length(*m.icon, 0, 64, "a picture reference is at most 64 characters");
    if (*m.icon != store_.servers().server_info(s.id).icon) {
      store_.servers().set_server_icon(s.id, *m.icon);
      changes.emplace_back(m.icon->empty() ? "icon removed" : "new icon");
    }
  }
  if (!changes.empty()) {
    areas().community.audit(c, s.id, "server.update", s.name, joined(changes));
    c.push_to_server(s.id, sm::ServerChanged{s.id}, std::nullopt);
  }
  return sm::Ok{};
}

Reply ServerHandler::on(RequestContext& c, const cm::DeleteServer& m) {
  const ServerRow s = member_server(c, m.server);
  // Compared with the owner directly rather than through require_right, because an administrator
  // holds every permission bit and would pass that test.
  require(s.owner == c.me(), "only the owner can delete the server");
  // Read before the deletion, because the push at the end needs the list when the server no longer
  // exists.
  const std::vector<std::int64_t> members = store_.servers().server_members(s.id);
  // Calls are ended and bot accounts removed while the server's channels and bots can still be
  // looked up by its id.
  for (const ChannelRow& ch : store_.channels().channels_of(s.id)) {
    for (const wire::VoiceMember& v : store_.media().voice_members(ch.id))
      areas().calls.leave_voice(c, v.user);
  }
  for (const std::int64_t bot : store_.integrations().bots_of(s.id))
    areas().integrations.remove_bot_account(c, bot);
  store_.servers().delete_server(s.id);
  c.push(members, sm::ServerChanged{s.id});
  return sm::Ok{};
}

Reply ServerHandler::on(RequestContext& c, const cm::LeaveServer& m) {
  const ServerRow s = member_server(c, m.server);
  // An owner who left would still get every bit from permissions() but be refused by
  // member_server, and so could not even delete the server.
  require(s.owner != c.me(), "the owner can't leave the server; delete it instead");
  remove_member(c, s, c.me());
  return sm::Ok{};
}

// Needs membership but no permission, as it touches only the caller's own profile. An absent
// profile skips the checks and is passed to the store as absent.
Reply ServerHandler::on(RequestContext& c, const cm::SetServerProfile& m) {
  const ServerRow s = member_server(c, m.server);
  if (m.profile)
    check_server_profile(*m.profile);
  store_.servers().set_server_profile(s.id, c.me(), m.profile);
  c.push_to_server(s.id, sm::ProfileChanged{c.me()}, std::nullopt);
  return sm::Ok{};
}

Reply ServerHandler::on(RequestContext& c, const cm::CreateRole& m) {
  const ServerRow s = member_server(c, m.server);
  const std::uint64_t mine = require_right(c, s, perm::ManageRoles);
  require(!m.name.empty() && m.name.size() <= kMaxName, "a role name is 1 to 100 characters");
  // Without this, holding ManageRoles alone would be enough to make a role with any permission at
  // all.
  require_within(mine, m.permissions);
  // Tested before the role is added: with 249 roles the request passes and makes the 250th, with
  // 250 it is refused.
  require(store_.servers().roles(s.id).size() < kMaxRoles, "a server has at most 250 roles");
  const std::int64_t role = store_.servers().create_role(
      s.id, m.name, m.color, m.permissions, store_.servers().next_role_position(s.id), false);
  areas().community.audit(c, s.id, "role.create", m.name, "");
  c.push_to_server(s.id, sm::ServerChanged{s.id}, std::nullopt);
  return sm::RoleCreated{role};
}

Reply ServerHandler::on(RequestContext& c, const cm::UpdateRole& m) {
  // The request names only the role, so the server comes from the role's row, and membership and
  // rights are checked against that server.
  const auto role = store_.servers().role(m.role);
  require(role.has_value(), "no such role");
  const ServerRow s = member_server(c, role->server);
  const std::uint64_t mine = require_right(c, s, perm::ManageRoles);
  if (role->info.is_default) {
    // The request carries the name every time, so for the default role it must repeat the current
    // one. Its colour and permissions can still be changed.
    require(m.name == role->info.name, "the default role can't be renamed");
  } else {
    require(!m.name.empty() && m.name.size() <= kMaxName, "a role name is 1 to 100 characters");
  }
  // The exclusive or leaves the bits that differ, so taking a bit away needs the same right as
  // adding it. From 0b0110 to 0b0011 the difference is 0b0101: the caller must hold those two
  // bits, but not 0b0010, which stays as it was.
  require_within(mine, role->info.permissions ^ m.permissions);
  if (m.name == role->info.name && m.color == role->info.color &&
      m.permissions == role->info.permissions) {
    return sm::Ok{};
  }
  store_.servers().update_role(m.role, m.name, m.color, m.permissions);
  areas().community.audit(c, s.id, "role.update", m.name, "");
  c.push_to_server(s.id, sm::ServerChanged{s.id}, std::nullopt);
  return sm::Ok{};
}

Reply ServerHandler::on(RequestContext& c, const cm::DeleteRole& m) {
  const auto role = store_.servers().role(m.role);
  require(role.has_value(), "no such role");
  const ServerRow s = member_server(c, role->server);
  const std::uint64_t mine = require_right(c, s, perm::ManageRoles);
  require(!role->info.is_default, "the default role can't be deleted");
  // Deleting a role takes its bits from whoever holds it, so the caller must hold them, just as
  // for granting them.
  require_within(mine, role->info.permissions);
  store_.servers().delete_role(m.role);
  areas().community.audit(c, s.id, "role.delete", role->info.name, "");
  c.push_to_server(s.id, sm::ServerChanged{s.id}, std::nullopt);
  return sm::Ok{};
}

// Replaces the member's roles with the ones given (each once).
Reply ServerHandler::on(RequestContext& c, const cm::SetMemberRoles& m) {
  const ServerRow s = member_server(c, m.server);
  const std::uint64_t mine = require_right(c, s, perm::ManageRoles);
  require(store_.servers().is_server_member(s.id, m.user),
          "that user isn't a member of this server");
  // Bounds the list as it was sent, repeats included, before the loop looks anything up.
  require(m.roles.size() <= kMaxRoles, "too many roles");
  std::vector<std::int64_t> wanted;
  std::vector<std::string> names;
  for (const std::int64_t id : m.roles) {
    // A repeated id is dropped: 5, 5, 7 becomes 5, 7, and the audit text names each role once.
    if (contains(wanted, id))
      continue;
    const auto role = store_.servers().role(id);
    require(role && role->server == s.id, "no such role");
    require(!role->info.is_default, "everyone holds the default role already");
    wanted.push_back(id);
    names.push_back(role->info.name);
  }
  // Only the differences are checked against the caller's rights. With roles 5 and 7 held and 7
  // and 9 wanted, 9 is checked as an addition and 5 as a removal; 7 stays, even if it carries bits
  // the caller lacks.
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
  if (!changed)
    return sm::Ok{};
  // Written only after both loops have passed, so one role out of the caller's reach leaves the
  // member's whole set unchanged.
  store_.servers().set_member_roles(s.id, m.user, wanted);
  areas().community.audit(c, s.id, "member.roles", areas().community.at_handle(m.user),
                          names.empty() ? "no roles" : joined(names));
  c.push_to_server(s.id, sm::ServerChanged{s.id}, std::nullopt);
  return sm::Ok{};
}

Reply ServerHandler::on(RequestContext& c, const cm::ServerMembers& m) {
  const ServerRow s = member_server(c, m.server);
  sm::Members out{s.id, {}};
  for (const std::int64_t id : store_.servers().server_members_by_join(s.id)) {
    const auto u = store_.accounts().user(id);
    if (!u)
      continue;
    wire::MemberInfo info;
    info.user = id;
    info.handle = u->handle;
    info.profile = areas().social.profile_of(*u);
    // The server's own profile is laid over the account's before the presence is looked at, so the
    // test below judges the profile that is actually sent.
    apply_server_profile(info.profile, store_.servers().server_profile(s.id, id));
    // Nobody else learns that a user chose to look offline.
    if (id != c.me() && info.profile.presence == wire::Presence::Invisible)
      info.profile.presence = wire::Presence::Online;
    info.roles = store_.servers().member_roles(s.id, id);
    info.status = areas().social.status_seen_by(c.me(), id);
    info.is_owner = id == s.owner;
    info.bot = store_.integrations().is_bot(id);
    info.timeout_until_ms = areas().community.timed_out_until(s.id, id);
    out.members.push_back(std::move(info));
  }
  return out;
}

// A member of the server joins a channel that is not open to everyone.
Reply ServerHandler::on(RequestContext& c, const cm::Grant& m) {
  const auto [s, ch] = areas().channels.community_channel(m.channel);
  // Called for its refusal alone; the row it returns is not needed, since the channel lookup
  // already gave the server.
  member_server(c, s.id);
  // Tests the server-wide bits, not those that channel_permissions gives for this channel.
  require_right(c, s, perm::ManageChannels);
  require(ch.kind == wire::ChannelKind::Text, "a divider has no members");
  require(store_.servers().is_server_member(s.id, m.user),
          "that user isn't a member of this server");
  // Granting twice is not an error: the second request gets Ok, without joining again or a second
  // ChannelGranted.
  if (store_.channels().channel_visible_from(ch.id, m.user))
    return sm::Ok{};
  areas().channels.add_to_channel(c, ch, m.user);
  c.push(m.user, sm::ChannelGranted{ch.id});
  return sm::Ok{};
}

Reply ServerHandler::on(RequestContext& c, const cm::Revoke& m) {
  const auto [s, ch] = areas().channels.community_channel(m.channel);
  member_server(c, s.id);
  require_right(c, s, perm::ManageChannels);
  require(ch.kind == wire::ChannelKind::Text, "a divider has no members");
  // admit_member puts each new member into such a channel, so single members can't be taken out of
  // it.
  require(!ch.everyone, "everyone on the server is in this channel");
  // Unlike Grant, a request that would change nothing is refused here.
  require(store_.channels().channel_visible_from(ch.id, m.user).has_value(),
          "that user isn't in this channel");
  // Only a call in this very channel is ended; the user stays on the server and may be in voice in
  // another of its channels.
  if (const auto voice = store_.media().voice_of(m.user); voice && voice->channel == ch.id)
    areas().calls.leave_voice(c, m.user);
  store_.channels().remove_channel_member(ch.id, m.user);
  // The same rule as in remove_member: what is written later must be out of the removed user's
  // reach, and the user is taken out before the rotation is announced.
  if (ch.epoch > 0) {
    store_.channels().set_rotation_pending(ch.id, true);
    c.push_to_channel(ch.id, sm::RotationRequired{ch.id}, std::nullopt);
  }
  c.push(m.user, sm::ServerChanged{s.id});
  return sm::Ok{};
}

}  // namespace vel::devserver
