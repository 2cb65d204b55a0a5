// The request handler's part for channels: creating them, their members and
// wrapped keys, and their settings, order, slow mode and per-role overrides.
//
// Every right is checked here, never trusted to the client; nobody hands out
// bits they don't hold themselves through a channel override.
#include "devserver/channel_handler.hpp"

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

// The length is counted in bytes, so a name with multi-byte UTF-8 characters reaches the limit
// with fewer characters.
void check_name(const std::string& name, const char* message) {
  require(!name.empty() && name.size() <= limits::kMaxName, message);
}

constexpr std::size_t kMaxName = limits::kMaxName;
constexpr std::size_t kMaxTopic = 1024;
constexpr std::size_t kMaxOrder = 1000;
constexpr std::uint32_t kMaxSlowModeSecs = 6 * 60 * 60;

// Handing out bits (in a role or an override) takes holding them.
void require_within(std::uint64_t mine, std::uint64_t bits) {
  // What is left after masking out the caller's own bits is what they lack: with mine 0110 and
  // bits 1010, 1000 remains and the request is refused. An administrator passes whatever the bits
  // are.
  require((mine & perm::Administrator) != 0 || (bits & perm::All & ~mine) == 0,
          "you can't grant permissions you don't have");
}

// How the audit log names a channel: a text channel called general becomes "#general", a divider
// keeps its bare name.
std::string channel_label(const ChannelRow& ch) {
  return ch.kind == wire::ChannelKind::Divider ? ch.name : "#" + ch.name;
}

}  // namespace

// Gives a user access to a message channel. With visible history the member
// may have every earlier key, so members who hold them are asked to share;
// otherwise the member reads from the next epoch on, and the channel's key is
// due to be replaced.
void ChannelHandler::add_to_channel(RequestContext& c, const ChannelRow& ch, std::int64_t user) {
  // Epochs start at 1, so 1 opens everything. Without visible history a channel at epoch 4 gives
  // 5, an epoch that doesn't exist yet, and UploadChannelKeys then refuses to store keys 1 to 4
  // for this user.
  const std::int32_t visible_from = ch.history_visible ? 1 : ch.epoch + 1;
  store_.channels().add_channel_member(ch.id, user, visible_from);
  // At epoch 0 no key has been made, so there is nothing to share or to replace.
  if (ch.epoch == 0)
    return;
  if (ch.history_visible) {
    std::vector<std::pair<std::int64_t, std::int32_t>> needed;
    // One pair for each epoch so far: at epoch 3 the list is (user, 1), (user, 2), (user, 3).
    for (std::int32_t e = 1; e <= ch.epoch; ++e)
      needed.emplace_back(user, e);
    // A holder of just some of these epochs gets the whole list too; the check in
    // UploadChannelKeys limits what they can then share. The new member is excluded from the
    // search.
    for (const std::int64_t holder : store_.channels().key_holders(ch.id, 1, ch.epoch, user)) {
      c.push(holder, sm::KeysNeeded{ch.id, needed});
    }
  } else {
    // The flag outlasts the push: ChannelInfo goes on reporting it until set_channel_epoch clears
    // it with the next rotation.
    store_.channels().set_rotation_pending(ch.id, true);
    c.push_to_channel(ch.id, sm::RotationRequired{ch.id}, std::nullopt);
  }
}

// The channel starts at epoch 0 without keys, and its first key arrives through UploadChannelKeys
// as a rotation to epoch 1. A divider gets no members and no overrides, since the whole membership
// step is for text channels, voice ones included.
Reply ChannelHandler::on(RequestContext& c, const cm::CreateChannel& m) {
  const ServerRow server = areas().servers.member_server(c, m.server);
  areas().servers.require_right(c, server, perm::ManageChannels);
  check_name(m.name, "a channel name is 1 to 100 characters");
  ChannelRow row;
  row.server = m.server;
  row.name = m.name;
  row.kind = m.kind;
  row.everyone = m.everyone;
  row.history_visible = m.history_visible;
  row.announcement = m.announcement;
  row.forum = m.forum;
  row.voice = m.voice;
  const std::int64_t channel = store_.channels().create_channel(row);
  if (m.kind == wire::ChannelKind::Text) {
    if (m.everyone) {
      for (const std::int64_t user : store_.servers().server_members(m.server)) {
        // No epoch exists yet, so starting from 1 hides nothing and asks nobody to share keys;
        // that is why add_to_channel isn't needed here.
        store_.channels().add_channel_member(channel, user, 1);
      }
    } else {
      // A channel that isn't for everyone starts with its creator alone, who can then upload the
      // first key.
      store_.channels().add_channel_member(channel, c.me(), 1);
    }
    // Nobody posts in an announcement channel until an override lets a role.
    if (const auto everyone = store_.servers().default_role(m.server); everyone && m.announcement)
      store_.channels().set_channel_override(channel, *everyone, 0, perm::SendMessages);
  }
  areas().community.audit(c, m.server, "channel.create",
                          m.kind == wire::ChannelKind::Divider ? m.name : "#" + m.name,
                          m.kind == wire::ChannelKind::Divider ? "divider"
                          : m.voice                            ? "voice channel"
                          : m.announcement                     ? "announcement channel"
                                                               : "text channel");
  c.push_to_server(m.server, sm::ServerChanged{m.server}, c.me());
  return sm::ChannelCreated{channel};
}

// The membership gate for requests that name a channel, also used by the call handler. It returns
// the channel row along with the first epoch the user may read, so callers needn't look either up
// again. A missing channel and a missing membership give different errors.
Membership require_member(Store& store, std::int64_t channel, std::int64_t user) {
  auto ch = store.channels().channel(channel);
  require(ch.has_value(), "no such channel");
  const auto from = store.channels().channel_visible_from(channel, user);
  require(from.has_value(), "you are not a member of this channel");
  return Membership{std::move(*ch), *from};
}

Reply ChannelHandler::on(RequestContext& c, const cm::ChannelInfo& m) {
  const Membership mem = require_member(store_, m.channel, c.me());
  sm::ChannelInfo out{mem.channel.id,
                      mem.channel.server,
                      mem.channel.name,
                      mem.channel.epoch,
                      mem.channel.rotation_pending,
                      mem.channel.history_visible,
                      {}};
  for (const ChannelMemberRow& row : store_.channels().channel_members(m.channel)) {
    // A membership whose account can't be found is left out of the answer instead of failing it.
    const auto u = store_.accounts().user(row.user);
    if (u)
      out.members.push_back(wire::Member{u->id, u->identity, row.visible_from});
  }
  return out;
}

// Takes two kinds of upload: a rotation, which brings in the next epoch, and a share of existing
// epochs with members who lack them. Every key is checked before the first write, so one bad key
// refuses the whole upload with nothing stored. An empty list changes nothing and answers Ok.
Reply ChannelHandler::on(RequestContext& c, const cm::UploadChannelKeys& m) {
  const Membership mem = require_member(store_, m.channel, c.me());
  const std::int32_t current = mem.channel.epoch;
  // One key for the next epoch makes the whole upload a rotation. At epoch 3, a key for 4 does so,
  // and a key for 3 beside it is then refused. At epoch 0 a rotation to 1 is the sole upload that
  // can pass, as no shared epoch lies between 1 and 0.
  const bool rotation = std::any_of(m.keys.begin(), m.keys.end(), [&](const wire::WrappedKey& k) {
    return k.epoch == current + 1;
  });
  for (const wire::WrappedKey& k : m.keys) {
    require(k.channel == m.channel, "a wrapped key names another channel");
    require(k.wrapper == c.me(), "wrapped keys must be wrapped by you");
    const auto from = store_.channels().channel_visible_from(m.channel, k.recipient);
    require(from.has_value(), "a wrapped key is for someone who isn't in this channel");
    // A member added at epoch 4 without visible history has 5 here, so a key for epoch 4 is
    // refused even from someone who holds it.
    require(k.epoch >= *from, "a wrapped key is for an epoch its recipient may not read");
    if (rotation) {
      require(k.epoch == current + 1, "a key rotation carries keys of one epoch");
    } else {
      require(k.epoch >= 1 && k.epoch <= current, "a wrapped key is for an unknown epoch");
      // The creator of an epoch may share it even when no key row of their own is stored for it.
      require(store_.channels().has_channel_key(m.channel, k.epoch, c.me()) ||
                  store_.channels().epoch_creator(m.channel, k.epoch) == c.me(),
              "you can only share keys you hold");
      // Only a rotation wraps a key for its own maker: this one lost a race
      // with another member's rotation to the same epoch.
      require(k.recipient != c.me(), "that key epoch already exists");
    }
  }
  // Moves the epoch on by one, records the caller as its creator and ends any pending rotation. A
  // second upload for the same epoch handled after this is no longer a rotation: with the channel
  // now at 4, keys for 4 are judged as shares.
  if (rotation)
    store_.channels().set_channel_epoch(m.channel, current + 1, c.me());
  // A set, so a member who receives keys for several epochs in one upload is told once.
  std::set<std::int64_t> notified;
  for (const wire::WrappedKey& k : m.keys) {
    // A key that was already stored gives false, so repeating an upload notifies nobody.
    if (store_.channels().put_channel_key(k) && k.recipient != c.me())
      notified.insert(k.recipient);
  }
  for (const std::int64_t user : notified)
    c.push(user, sm::KeysAvailable{m.channel});
  return sm::Ok{};
}

Reply ChannelHandler::on(RequestContext& c, const cm::FetchChannelKeys& m) {
  require_member(store_, m.channel, c.me());
  sm::ChannelKeys out;
  // Each key goes out with its wrapper's identity. A key whose wrapper has no account any more is
  // dropped from the answer. The wrapper is looked up before the key is moved from.
  for (wire::WrappedKey& k : store_.channels().channel_keys_for(m.channel, c.me())) {
    const auto wrapper = store_.accounts().user(k.wrapper);
    if (wrapper)
      out.keys.emplace_back(std::move(k), wrapper->identity);
  }
  return out;
}

// Finds the channel and its server but checks neither membership nor rights, so the handlers here
// follow it with member_server and require_right. A channel of a moments server gets the same
// error as one that doesn't exist.
std::pair<ServerRow, ChannelRow> ChannelHandler::community_channel(std::int64_t channel) {
  auto ch = store_.channels().channel(channel);
  require(ch.has_value(), "no such channel");
  auto s = store_.servers().server(ch->server);
  require(s.has_value() && !store_.social().is_moments_server(ch->server), "no such channel");
  return {std::move(*s), std::move(*ch)};
}

std::uint64_t ChannelHandler::channel_permissions(const ServerRow& server, const ChannelRow& ch,
                                                  std::int64_t user) {
  const std::uint64_t base = areas().servers.permissions(server, user);
  // Overrides don't touch an administrator's bits, nor do they count in a moments server. This
  // comes before the membership test, so these cases return the server's bits as they are.
  if ((base & perm::Administrator) != 0 || store_.social().is_moments_server(server.id))
    return base;
  if (!store_.servers().is_server_member(server.id, user))
    return 0;
  // The default role is compared separately, so its override counts whether or not member_roles
  // lists it. If the server has no default role, the empty optional equals no role id.
  const auto everyone = store_.servers().default_role(server.id);
  const std::vector<std::int64_t> held = store_.servers().member_roles(server.id, user);
  std::uint64_t allow = 0;
  std::uint64_t deny = 0;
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
  // Allow is applied last and wins over deny, whichever roles they come from: base 0111, deny 0011
  // and allow 0001 give 0101.
  std::uint64_t bits = (base & ~deny) | allow;
  // SendMessages from the server's roles isn't enough here; it has to come from an override. This
  // holds even after the deny that CreateChannel sets for the default role is removed.
  if (ch.announcement && (allow & perm::SendMessages) == 0)
    bits &= ~perm::SendMessages;
  return bits;
}

Reply ChannelHandler::on(RequestContext& c, const cm::DeleteChannel& m) {
  const auto [s, ch] = community_channel(m.channel);
  areas().servers.member_server(c, s.id);
  areas().servers.require_right(c, s, perm::ManageChannels);
  // Empties the room while the channel still has its members, because leave_voice pushes the
  // changed room to them and delete_channel removes the membership rows.
  for (const wire::VoiceMember& v : store_.media().voice_members(ch.id))
    areas().calls.leave_voice(c, v.user);
  store_.channels().delete_channel(ch.id);
  // The label comes from the row read at the start, so the log can still name the deleted channel.
  areas().community.audit(c, s.id, "channel.delete", channel_label(ch), "");
  c.push_to_server(s.id, sm::ServerChanged{s.id}, std::nullopt);
  return sm::Ok{};
}

// An absent name or topic stays as it is. A value equal to the stored one is accepted but adds no
// entry to the changes, so it causes neither an audit line nor a push.
Reply ChannelHandler::on(RequestContext& c, const cm::UpdateChannel& m) {
  const auto [s, ch] = community_channel(m.channel);
  areas().servers.member_server(c, s.id);
  areas().servers.require_right(c, s, perm::ManageChannels);
  std::vector<std::string> changes;
  if (m.name) {
    require(!m.name->empty() && m.name->size() <= kMaxName,
            "a channel name is 1 to 100 characters");
    if (*m.name != ch.name) {
      // A renamed copy lets channel_label put the "#" where it belongs, while the audit entry
      // below keeps the old label as its target.
      ChannelRow renamed = ch;
      renamed.name = *m.name;
      changes.push_back("renamed to " + channel_label(renamed));
    }
  }
  if (m.topic) {
    require(m.topic->size() <= kMaxTopic, "a channel topic is at most 1024 bytes");
    // An empty topic is a real value that removes the old one, unlike an absent topic.
    if (*m.topic != ch.topic)
      changes.emplace_back(m.topic->empty() ? "topic removed" : "new topic");
  }
  store_.channels().update_channel(ch.id, m.name, m.topic);
  if (!changes.empty()) {
    areas().community.audit(c, s.id, "channel.update", channel_label(ch), joined(changes));
    c.push_to_server(s.id, sm::ServerChanged{s.id}, std::nullopt);
  }
  return sm::Ok{};
}

// The channels named come first, in that order (a repeated id counts once);
// the others keep their order after them.
Reply ChannelHandler::on(RequestContext& c, const cm::ReorderChannels& m) {
  const ServerRow s = areas().servers.member_server(c, m.server);
  areas().servers.require_right(c, s, perm::ManageChannels);
  require(m.order.size() <= kMaxOrder, "too many channels in one order");
  const std::vector<ChannelRow> channels = store_.channels().channels_of(s.id);
  std::vector<std::int64_t> current;
  for (const ChannelRow& ch : channels)
    current.push_back(ch.id);
  std::vector<std::int64_t> order;
  // With channels 1, 2, 3, 4 and a request of 3, 1, 3, this loop gives 3, 1 and the next one
  // appends 2 and 4. An id from another server is refused before any position is written.
  for (const std::int64_t id : m.order) {
    require(contains(current, id), "a channel in that order isn't in this server");
    if (!contains(order, id))
      order.push_back(id);
  }
  for (const std::int64_t id : current) {
    if (!contains(order, id))
      order.push_back(id);
  }
  if (order == current)
    return sm::Ok{};
  // Renumbers the whole server from 0, which also closes gaps left by deleted channels.
  for (std::size_t i = 0; i < order.size(); ++i)
    store_.channels().set_channel_position(order[i], static_cast<std::int64_t>(i));
  c.push_to_server(s.id, sm::ServerChanged{s.id}, std::nullopt);
  return sm::Ok{};
}

// Applies to members added from now on (see add_to_channel).
Reply ChannelHandler::on(RequestContext& c, const cm::SetHistoryVisible& m) {
  const auto [s, ch] = community_channel(m.channel);
  areas().servers.member_server(c, s.id);
  areas().servers.require_right(c, s, perm::ManageChannels);
  require(ch.kind == wire::ChannelKind::Text, "a divider has no messages");
  // Rows of existing members keep their visible_from, because the flag is read when a member is
  // added.
  if (ch.history_visible != m.visible) {
    store_.channels().set_history_visible(ch.id, m.visible);
    areas().community.audit(c, s.id, "channel.update", channel_label(ch),
                            m.visible ? "new members can read older messages"
                                      : "new members can't read older messages");
    c.push_to_server(s.id, sm::ServerChanged{s.id}, std::nullopt);
  }
  return sm::Ok{};
}

Reply ChannelHandler::on(RequestContext& c, const cm::ChannelOverrides& m) {
  const auto [s, ch] = community_channel(m.channel);
  areas().servers.member_server(c, s.id);
  // Reading the overrides takes the same right as changing them.
  areas().servers.require_right(c, s, perm::ManageChannels);
  return sm::ChannelOverrides{ch.id, store_.channels().channel_overrides(ch.id)};
}

Reply ChannelHandler::on(RequestContext& c, const cm::SetChannelOverride& m) {
  const auto [s, ch] = community_channel(m.channel);
  areas().servers.member_server(c, s.id);
  const std::uint64_t mine = areas().servers.require_right(c, s, perm::ManageChannels);
  require(ch.kind == wire::ChannelKind::Text, "a divider has no permissions of its own");
  const auto role = store_.servers().role(m.role);
  require(role && role->server == s.id, "no such role");
  // No stored override is the same as one with both masks at 0.
  wire::ChannelOverride before{m.role, 0, 0};
  for (const wire::ChannelOverride& o : store_.channels().channel_overrides(ch.id)) {
    if (o.role == m.role)
      before = o;
  }
  // XOR leaves the bits that change, in either direction, so taking a bit away needs it as much as
  // granting it. From allow 0101 to 0110 the caller must hold 0011; the unchanged 0100 may be one
  // they lack.
  require_within(mine, (before.allow ^ m.allow) | (before.deny ^ m.deny));
  if (before.allow == m.allow && before.deny == m.deny)
    return sm::Ok{};
  // When both masks are 0 this removes the stored override.
  store_.channels().set_channel_override(ch.id, m.role, m.allow, m.deny);
  areas().community.audit(c, s.id, "channel.permissions", channel_label(ch), role->info.name);
  c.push_to_server(s.id, sm::ServerChanged{s.id}, std::nullopt);
  return sm::Ok{};
}

Reply ChannelHandler::on(RequestContext& c, const cm::SetSlowMode& m) {
  const auto [s, ch] = community_channel(m.channel);
  areas().servers.member_server(c, s.id);
  areas().servers.require_right(c, s, perm::ManageChannels);
  require(ch.kind == wire::ChannelKind::Text, "a divider has no messages");
  require(m.seconds <= kMaxSlowModeSecs, "slow mode is at most 6 hours");
  // Sending the value already in force writes nothing, logs nothing and pushes nothing.
  if (store_.channels().slowmode(ch.id) != m.seconds) {
    store_.channels().set_slowmode(ch.id, m.seconds);
    areas().community.audit(c, s.id, "channel.slowmode", channel_label(ch),
                            m.seconds == 0 ? "off" : duration_text(m.seconds));
    c.push_to_server(s.id, sm::ServerChanged{s.id}, std::nullopt);
  }
  return sm::Ok{};
}

}  // namespace vel::devserver
