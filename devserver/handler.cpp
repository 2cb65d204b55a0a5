#include "devserver/handler.hpp"

#include <algorithm>
#include <concepts>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "core/wire/codec.hpp"
#include "devserver/handler_internal.hpp"
#include "devserver/oauth.hpp"
#include "devserver/util.hpp"

namespace vel::devserver {

namespace cm = wire::client_msg;
namespace sm = wire::server_msg;

Bytes encode_msg(const wire::ServerMsg& msg) {
  auto bytes = wire::encode(msg);
  if (!bytes.ok())
    throw std::runtime_error(bytes.error().message);
  return std::move(bytes).value();
}

Bytes frame_of(std::optional<std::uint32_t> re, const Bytes& msg) {
  Bytes out;
  {
    wire::Writer w(out);
    w.map_header(2);
    w.text("re");
    if (re) {
      w.uint(*re);
    } else {
      w.nil();
    }
    w.text("msg");
  }
  out.insert(out.end(), msg.begin(), msg.end());
  return out;
}

Bytes encode_frame(std::optional<std::uint32_t> re, const wire::ServerMsg& msg) {
  return frame_of(re, encode_msg(msg));
}

namespace {

bool allowed_before_sign_in(const wire::ClientMsg& msg) {
  return std::holds_alternative<cm::AuthConfig>(msg) || std::holds_alternative<cm::Register>(msg) ||
         std::holds_alternative<cm::Login>(msg) || std::holds_alternative<cm::SignInOv>(msg);
}

void check_name(const std::string& name, const char* message) {
  require(!name.empty() && name.size() <= limits::kMaxName, message);
}

std::uint32_t page_limit(std::uint32_t asked) {
  return std::min(asked, limits::kMaxPage);
}

}  // namespace

void check_identity(const wire::PublicIdentity& id) {
  require(!id.ed25519.empty() && !id.curve25519.empty() && !id.wrap_key.empty() &&
              !id.wrap_sig.empty() && id.ed25519.size() <= 256 && id.curve25519.size() <= 256 &&
              id.wrap_key.size() <= 256 && id.wrap_sig.size() <= 512,
          "the identity is incomplete");
}

Handler::Handler(Store& store, std::string authorize_url)
    : store_(store), authorize_url_(std::move(authorize_url)) {}

std::string Handler::ban_text(const std::string& reason) {
  return reason.empty() ? "This account has been banned."
                        : "This account has been banned: " + reason;
}

// Requests outside the supported set.
template <class T>
Reply Handler::on(Ctx&, const T&) {
  return sm::Error{"unsupported request"};
}

// ----------------------------------------------------------------- sign-in

std::string Handler::issue_token(std::int64_t user) {
  std::string token = random_token(32);
  store_.accounts().add_token(sha256(token), user);
  return token;
}

// Work waiting for a connection that has just signed in: direct messages not
// yet acknowledged, keys this user can share with members who lack them, and
// rotations due in its channels.
void Handler::after_sign_in(Ctx& c, std::int64_t user) {
  for (const OlmRow& dm : store_.messages().pending_olm(user)) {
    const auto from = store_.accounts().user(dm.sender);
    if (!from)
      continue;
    c.to_caller(sm::Dm{dm.id, dm.sender, from->identity, dm.ct});
  }
  std::map<std::int64_t, std::vector<std::pair<std::int64_t, std::int32_t>>> needed;
  for (const auto& [channel, member, epoch] : store_.channels().missing_shares(user)) {
    needed[channel].emplace_back(member, epoch);
  }
  for (auto& [channel, pairs] : needed) {
    c.to_caller(sm::KeysNeeded{channel, std::move(pairs)});
  }
  for (const std::int64_t channel : store_.channels().channels_of_member(user)) {
    const auto ch = store_.channels().channel(channel);
    if (ch && ch->rotation_pending)
      c.to_caller(sm::RotationRequired{channel});
  }
}

template <>
Reply Handler::on(Ctx&, const cm::AuthConfig&) {
  return sm::AuthConfig{std::string(kClientId), authorize_url_, std::string(kScope), true};
}

template <>
Reply Handler::on(Ctx& c, const cm::Register& m) {
  require(!c.caller.user, "already signed in");
  require(valid_handle(m.handle),
          "a handle is 1 to 32 characters: lower-case letters, digits, '.', '_' or '-'");
  check_identity(m.identity);
  require(!store_.accounts().user_by_handle(m.handle), "that handle is taken");
  const std::int64_t user = store_.accounts().create_user(m.handle, m.identity, std::nullopt);
  std::string token = issue_token(user);
  c.sign_in = user;
  return sm::Registered{user, std::move(token)};
}

template <>
Reply Handler::on(Ctx& c, const cm::Login& m) {
  require(!c.caller.user, "already signed in");
  const auto id = store_.accounts().user_by_token(sha256(m.token));
  require(id.has_value(), "invalid token");
  const auto u = store_.accounts().user(*id);
  require(u.has_value(), "invalid token");
  if (u->banned)
    throw Refusal{ban_text(*u->banned)};
  c.sign_in = u->id;
  after_sign_in(c, u->id);
  return sm::LoggedIn{u->id, u->handle};
}

template <>
Reply Handler::on(Ctx& c, const cm::SignInOv& m) {
  require(!c.caller.user, "already signed in");
  // The code is gone after this lookup whatever follows: it redeems once,
  // so a wrong verifier cannot be retried against it.
  const auto code = store_.accounts().take_auth_code(sha256(m.code));
  auto refuse_keeping_code = [](bool ok, const char* message) {
    if (!ok)
      throw Refusal{message, true};
  };
  refuse_keeping_code(code.has_value() && code->expires_ms >= now_ms(),
                      "invalid or expired sign-in code");
  refuse_keeping_code(m.redirect_uri == code->redirect_uri,
                      "redirect_uri does not match the authorization request");
  refuse_keeping_code(
      valid_code_verifier(m.code_verifier) && pkce_s256_matches(m.code_verifier, code->challenge),
      "the code verifier does not match the code challenge");
  try {
    check_identity(m.identity);
  } catch (Refusal& r) {
    r.keep_changes = true;
    throw;
  }

  bool new_account = false;
  bool identity_kept = false;
  std::int64_t user = 0;
  if (const auto u = store_.accounts().user_by_subject(code->subject)) {
    if (u->banned)
      throw Refusal{ban_text(*u->banned), true};
    user = u->id;
    if (m.keep_identity) {
      identity_kept = true;
    } else {
      store_.accounts().set_identity(user, m.identity);
      reset_keys(c, user);
    }
  } else {
    // The provider's name for the account becomes its handle, numbered when
    // a test account already took it.
    std::string handle = code->subject;
    for (int n = 2; store_.accounts().user_by_handle(handle); ++n) {
      std::string suffix = "-";
      suffix += std::to_string(n);
      handle = code->subject.substr(0, 32 - suffix.size()) + suffix;
    }
    user = store_.accounts().create_user(handle, m.identity, code->subject);
    new_account = true;
  }
  const auto u = store_.accounts().user(user);
  std::string token = issue_token(user);
  const bool has_backup = store_.accounts().backup(user).has_value();
  c.sign_in = user;
  after_sign_in(c, user);
  return sm::SignedIn{user, u->handle, std::move(token), new_account, has_backup, identity_kept};
}

// -------------------------------------------------------------------- keys

template <>
Reply Handler::on(Ctx& c, const cm::UploadOneTimeKeys& m) {
  require(m.keys.size() <= limits::kMaxKeysPerUpload, "too many keys in one upload");
  for (const wire::OneTimeKey& k : m.keys) {
    require(!k.id.empty() && k.id.size() <= 128 && !k.key.empty() && k.key.size() <= 256 &&
                k.signature.size() <= 512,
            "a one-time key is malformed");
    store_.accounts().add_one_time_key(c.me(), k);
  }
  require(store_.accounts().one_time_key_count(c.me()) <= limits::kMaxStoredOneTimeKeys,
          "too many one-time keys stored");
  return sm::Ok{};
}

bool Handler::take_claim(std::int64_t claimer, std::int64_t target) {
  const std::int64_t t = now();
  // Targets whose claims have all come back are forgotten, so the table
  // holds only recent pairs.
  if (claims_due_.size() >= 4096)
    std::erase_if(claims_due_, [t](const auto& entry) { return entry.second <= t; });
  std::int64_t& due = claims_due_.try_emplace({claimer, target}, t).first->second;
  due = std::max(due, t);
  if (due - t > (limits::kClaimBurst - 1) * limits::kClaimIntervalMs)
    return false;
  due += limits::kClaimIntervalMs;
  return true;
}

template <>
Reply Handler::on(Ctx& c, const cm::ClaimKeys& m) {
  const auto u = store_.accounts().user(m.user);
  require(u.has_value(), "no such user");
  require(u->id == c.me() || take_claim(c.me(), u->id),
          "too many key claims for this user: try again later");
  return sm::KeyBundle{u->id, u->identity, store_.accounts().claim_one_time_key(u->id)};
}

template <>
Reply Handler::on(Ctx&, const cm::GetIdentity& m) {
  const auto u = store_.accounts().user(m.user);
  require(u.has_value(), "no such user");
  return sm::Identity{u->id, u->identity};
}

// A new identity makes every key wrapped for the old one useless: those are
// dropped, and members who hold the channel keys are asked to share them again.
void Handler::reset_keys(Ctx& c, std::int64_t user) {
  store_.accounts().delete_one_time_keys(user);
  store_.channels().delete_keys_of_recipient(user);
  store_.messages().delete_thread_keys_of_recipient(user);
  for (const std::int64_t channel : store_.channels().channels_of_member(user)) {
    const auto ch = store_.channels().channel(channel);
    const auto from = store_.channels().channel_visible_from(channel, user);
    if (!ch || !from || ch->epoch < *from)
      continue;
    std::vector<std::pair<std::int64_t, std::int32_t>> needed;
    for (std::int32_t e = *from; e <= ch->epoch; ++e)
      needed.emplace_back(user, e);
    for (const std::int64_t holder :
         store_.channels().key_holders(channel, *from, ch->epoch, user)) {
      c.push(holder, sm::KeysNeeded{channel, needed});
    }
  }
}

template <>
Reply Handler::on(Ctx& c, const cm::ResetIdentity& m) {
  check_identity(m.identity);
  store_.accounts().set_identity(c.me(), m.identity);
  reset_keys(c, c.me());
  return sm::Ok{};
}

template <>
Reply Handler::on(Ctx& c, const cm::SetKeyBackup& m) {
  store_.accounts().set_backup(c.me(), m.data);
  return sm::Ok{};
}

template <>
Reply Handler::on(Ctx& c, const cm::GetKeyBackup&) {
  return sm::KeyBackup{store_.accounts().backup(c.me())};
}

template <>
Reply Handler::on(Ctx& c, const cm::DeleteKeyBackup&) {
  store_.accounts().delete_backup(c.me());
  return sm::Ok{};
}

template <>
Reply Handler::on(Ctx& c, const cm::RegisterPush& m) {
  require(!m.endpoint.empty() && m.endpoint.size() <= limits::kMaxEndpoint,
          "a push endpoint is 1 to 2048 characters");
  auto channels = wire::encode(m.muted_channels);
  auto servers = wire::encode(m.muted_servers);
  require(channels.ok() && servers.ok(), "the muted lists could not be stored");
  store_.accounts().put_push(c.me(), m.endpoint, m.p256dh, m.auth, *channels, *servers, m.key);
  require(store_.accounts().push_count(c.me()) <= limits::kMaxPushEndpoints,
          "too many push endpoints");
  return sm::Ok{};
}

template <>
Reply Handler::on(Ctx& c, const cm::UnregisterPush& m) {
  store_.accounts().delete_push(c.me(), m.endpoint);
  return sm::Ok{};
}

// --------------------------------------------------------------- servers

std::uint64_t Handler::permissions(const ServerRow& server, std::int64_t user) {
  if (server.owner == user)
    return perm::All;
  // A moments channel also takes the posts (reactions) of its members, the
  // owner's friends; its server has no members and nothing else to allow.
  if (store_.social().is_moments_server(server.id))
    return perm::SendMessages;
  if (!store_.servers().is_server_member(server.id, user))
    return 0;
  const std::uint64_t bits = store_.servers().role_permissions(server.id, user);
  return (bits & perm::Administrator) != 0 ? perm::All : bits & perm::All;
}

void Handler::push_to_server(Ctx& c, std::int64_t server, const Reply& msg,
                             std::optional<std::int64_t> except) {
  Delivery d{{}, frame_of(std::nullopt, msg.msg)};
  for (const std::int64_t user : store_.servers().server_members(server)) {
    if (user != except)
      d.users.push_back(user);
  }
  if (!d.users.empty())
    c.out.pushes.push_back(std::move(d));
}

void Handler::push_to_channel(Ctx& c, std::int64_t channel, const Reply& msg,
                              std::optional<std::int64_t> except) {
  Delivery d{{}, frame_of(std::nullopt, msg.msg)};
  for (const ChannelMemberRow& m : store_.channels().channel_members(channel)) {
    if (m.user != except)
      d.users.push_back(m.user);
  }
  if (!d.users.empty())
    c.out.pushes.push_back(std::move(d));
}

template <>
Reply Handler::on(Ctx& c, const cm::CreateServer& m) {
  require_not_bot(c.me());
  check_name(m.name, "a server name is 1 to 100 characters");
  const std::int64_t server = store_.servers().create_server(m.name, c.me());
  store_.servers().add_server_member(server, c.me());
  store_.servers().create_role(server, "@everyone", 0, perm::EveryoneDefault, 0, true);
  return sm::ServerCreated{server};
}

template <>
Reply Handler::on(Ctx& c, const cm::MyServers&) {
  sm::Servers out;
  for (const ServerRow& s : store_.servers().servers_of(c.me()))
    out.servers.push_back(server_summary(s, c.me()));
  return out;
}

// Gives a user access to a message channel. With visible history the member
// may have every earlier key, so members who hold them are asked to share;
// otherwise the member reads from the next epoch on, and the channel's key is
// due to be replaced.
void Handler::add_to_channel(Ctx& c, const ChannelRow& ch, std::int64_t user) {
  const std::int32_t visible_from = ch.history_visible ? 1 : ch.epoch + 1;
  store_.channels().add_channel_member(ch.id, user, visible_from);
  if (ch.epoch == 0)
    return;
  if (ch.history_visible) {
    std::vector<std::pair<std::int64_t, std::int32_t>> needed;
    for (std::int32_t e = 1; e <= ch.epoch; ++e)
      needed.emplace_back(user, e);
    for (const std::int64_t holder : store_.channels().key_holders(ch.id, 1, ch.epoch, user)) {
      c.push(holder, sm::KeysNeeded{ch.id, needed});
    }
  } else {
    store_.channels().set_rotation_pending(ch.id, true);
    push_to_channel(c, ch.id, sm::RotationRequired{ch.id}, std::nullopt);
  }
}

template <>
Reply Handler::on(Ctx& c, const cm::CreateChannel& m) {
  const ServerRow server = member_server(c, m.server);
  require_right(c, server, perm::ManageChannels);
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
        store_.channels().add_channel_member(channel, user, 1);
      }
    } else {
      store_.channels().add_channel_member(channel, c.me(), 1);
    }
    // Nobody posts in an announcement channel until an override lets a role.
    if (const auto everyone = store_.servers().default_role(m.server); everyone && m.announcement)
      store_.channels().set_channel_override(channel, *everyone, 0, perm::SendMessages);
  }
  audit(c, m.server, "channel.create", m.kind == wire::ChannelKind::Divider ? m.name : "#" + m.name,
        m.kind == wire::ChannelKind::Divider ? "divider"
        : m.voice                            ? "voice channel"
        : m.announcement                     ? "announcement channel"
                                             : "text channel");
  push_to_server(c, m.server, sm::ServerChanged{m.server}, c.me());
  return sm::ChannelCreated{channel};
}

template <>
Reply Handler::on(Ctx& c, const cm::CreateInvite& m) {
  const ServerRow server = member_server(c, m.server);
  require_right(c, server, perm::CreateInvites);
  // Replacing the join link takes managing the server.
  if (m.fresh && m.max_uses == 0 && m.expires_secs == 0)
    require_right(c, server, perm::ManageServer);
  InviteRow row;
  row.server = m.server;
  row.created_by = c.me();
  if (m.max_uses == 0 && m.expires_secs == 0) {
    // The server's one permanent code; `fresh` replaces it.
    if (const auto current = store_.community().permanent_invite(m.server)) {
      if (!m.fresh)
        return sm::Invite{current->code};
      store_.community().delete_invite(current->code);
      audit(c, m.server, "invite.reset", "", "");
    }
    row.permanent = true;
  } else {
    row.max_uses = m.max_uses;
    if (m.expires_secs > 0) {
      row.expires_at_ms = now() + static_cast<std::int64_t>(m.expires_secs) * 1000;
    }
  }
  row.code = random_token(6);
  store_.community().add_invite(row);
  if (!row.permanent) {
    std::string limits = m.max_uses == 0 ? "no use limit"
                                         : "up to " + std::to_string(m.max_uses) +
                                               (m.max_uses == 1 ? " use" : " uses");
    if (m.expires_secs > 0)
      limits += ", ends after " + duration_text(m.expires_secs);
    audit(c, m.server, "invite.create", row.code, limits);
  }
  return sm::Invite{row.code};
}

template <>
Reply Handler::on(Ctx& c, const cm::JoinInvite& m) {
  const auto inv = m.code.size() <= 64 ? store_.community().invite(m.code) : std::nullopt;
  require(inv.has_value(), "that invite code isn't valid");
  require(!inv->expires_at_ms || *inv->expires_at_ms > now(), "that invite has expired");
  if (store_.servers().is_server_member(inv->server, c.me()))
    return sm::Joined{inv->server};
  require(inv->max_uses == 0 || inv->uses < inv->max_uses, "that invite has been used up");
  admit_member(c, community_server(inv->server), c.me());
  store_.community().count_invite_use(inv->code);
  return sm::Joined{inv->server};
}

// -------------------------------------------------------------- channels

Membership require_member(Store& store, std::int64_t channel, std::int64_t user) {
  auto ch = store.channels().channel(channel);
  require(ch.has_value(), "no such channel");
  const auto from = store.channels().channel_visible_from(channel, user);
  require(from.has_value(), "you are not a member of this channel");
  return Membership{std::move(*ch), *from};
}

template <>
Reply Handler::on(Ctx& c, const cm::ChannelInfo& m) {
  const Membership mem = require_member(store_, m.channel, c.me());
  sm::ChannelInfo out{mem.channel.id,
                      mem.channel.server,
                      mem.channel.name,
                      mem.channel.epoch,
                      mem.channel.rotation_pending,
                      mem.channel.history_visible,
                      {}};
  for (const ChannelMemberRow& row : store_.channels().channel_members(m.channel)) {
    const auto u = store_.accounts().user(row.user);
    if (u)
      out.members.push_back(wire::Member{u->id, u->identity, row.visible_from});
  }
  return out;
}

template <>
Reply Handler::on(Ctx& c, const cm::UploadChannelKeys& m) {
  const Membership mem = require_member(store_, m.channel, c.me());
  const std::int32_t current = mem.channel.epoch;
  const bool rotation = std::any_of(m.keys.begin(), m.keys.end(), [&](const wire::WrappedKey& k) {
    return k.epoch == current + 1;
  });
  for (const wire::WrappedKey& k : m.keys) {
    require(k.channel == m.channel, "a wrapped key names another channel");
    require(k.wrapper == c.me(), "wrapped keys must be wrapped by you");
    const auto from = store_.channels().channel_visible_from(m.channel, k.recipient);
    require(from.has_value(), "a wrapped key is for someone who isn't in this channel");
    require(k.epoch >= *from, "a wrapped key is for an epoch its recipient may not read");
    if (rotation) {
      require(k.epoch == current + 1, "a key rotation carries keys of one epoch");
    } else {
      require(k.epoch >= 1 && k.epoch <= current, "a wrapped key is for an unknown epoch");
      require(store_.channels().has_channel_key(m.channel, k.epoch, c.me()) ||
                  store_.channels().epoch_creator(m.channel, k.epoch) == c.me(),
              "you can only share keys you hold");
      // Only a rotation wraps a key for its own maker: this one lost a race
      // with another member's rotation to the same epoch.
      require(k.recipient != c.me(), "that key epoch already exists");
    }
  }
  if (rotation)
    store_.channels().set_channel_epoch(m.channel, current + 1, c.me());
  std::set<std::int64_t> notified;
  for (const wire::WrappedKey& k : m.keys) {
    if (store_.channels().put_channel_key(k) && k.recipient != c.me())
      notified.insert(k.recipient);
  }
  for (const std::int64_t user : notified)
    c.push(user, sm::KeysAvailable{m.channel});
  return sm::Ok{};
}

template <>
Reply Handler::on(Ctx& c, const cm::FetchChannelKeys& m) {
  require_member(store_, m.channel, c.me());
  sm::ChannelKeys out;
  for (wire::WrappedKey& k : store_.channels().channel_keys_for(m.channel, c.me())) {
    const auto wrapper = store_.accounts().user(k.wrapper);
    if (wrapper)
      out.keys.emplace_back(std::move(k), wrapper->identity);
  }
  return out;
}

template <>
Reply Handler::on(Ctx& c, const cm::SendChannel& m) {
  const Membership mem = require_member(store_, m.msg.channel, c.me());
  const ChannelRow& ch = mem.channel;
  require(ch.kind == wire::ChannelKind::Text, "that channel carries no messages");
  require(m.msg.sender == c.me(), "the sender of a message must be you");
  const auto server = store_.servers().server(ch.server);
  require(server.has_value(), "no such server");
  check_may_post(*server, ch, c.me(), m.silent);
  require(m.msg.epoch >= 1 && m.msg.epoch <= ch.epoch,
          "that message is sealed with an unknown key epoch");
  // Only the server itself makes webhook posts; a member's message must not pose as one.
  require(!(m.msg.nonce.empty() && m.msg.signature == "webhook"),
          "only webhooks can post that kind of message");
  const std::int64_t at = now();
  const std::int64_t id = store_.messages().add_message(m.msg, at, m.silent);
  award_xp(*server, c.me(), m.silent);
  push_to_channel(c, ch.id, sm::ChannelMessage{wire::StoredMessage{id, at, m.msg}}, std::nullopt);
  return sm::Ok{};
}

template <>
Reply Handler::on(Ctx& c, const cm::History& m) {
  const Membership mem = require_member(store_, m.channel, c.me());
  return sm::History{
      store_.messages().history(m.channel, m.before, page_limit(m.limit), mem.visible_from)};
}

template <>
Reply Handler::on(Ctx& c, const cm::Pin& m) {
  const Membership mem = require_member(store_, m.channel, c.me());
  const auto server = store_.servers().server(mem.channel.server);
  require(server && has(permissions(*server, c.me()), perm::ManageMessages),
          "you don't have permission to pin messages");
  const auto msg = store_.messages().message(m.id);
  require(msg && msg->msg.channel == m.channel, "no such message");
  store_.messages().set_pinned(m.id, m.on);
  push_to_channel(c, m.channel, sm::PinsChanged{m.channel}, std::nullopt);
  return sm::Ok{};
}

template <>
Reply Handler::on(Ctx& c, const cm::Pins& m) {
  const Membership mem = require_member(store_, m.channel, c.me());
  return sm::Pins{m.channel, store_.messages().pinned(m.channel, mem.visible_from)};
}

template <>
Reply Handler::on(Ctx& c, const cm::DeleteMessage& m) {
  const auto msg = store_.messages().message(m.id);
  require(msg.has_value(), "no such message");
  const Membership mem = require_member(store_, msg->msg.channel, c.me());
  if (msg->msg.sender != c.me()) {
    const auto server = store_.servers().server(mem.channel.server);
    require(server && has(permissions(*server, c.me()), perm::ManageMessages),
            "you can only delete your own messages");
    if (!store_.social().is_moments_server(server->id)) {
      audit(c, server->id, "message.delete", "#" + mem.channel.name,
            msg->msg.sender == 0 ? "by a webhook" : "by " + at_handle(msg->msg.sender));
    }
  }
  store_.messages().delete_message(m.id);
  push_to_channel(c, msg->msg.channel, sm::MessageDeleted{msg->msg.channel, m.id}, std::nullopt);
  if (msg->pinned)
    push_to_channel(c, msg->msg.channel, sm::PinsChanged{msg->msg.channel}, std::nullopt);
  return sm::Ok{};
}

template <>
Reply Handler::on(Ctx& c, const cm::Typing& m) {
  if (m.channel) {
    require_member(store_, *m.channel, c.me());
    push_to_channel(c, *m.channel, sm::Typing{c.me(), m.channel}, c.me());
  } else if (m.to) {
    require(*m.to != c.me() && store_.accounts().user(*m.to).has_value(), "no such user");
    // Typing toward someone who may not be messaged is dropped without a word.
    if (barrier(c.me(), *m.to) == Barrier::None)
      c.push(*m.to, sm::Typing{c.me(), std::nullopt});
  }
  return sm::Ok{};
}

// -------------------------------------------------------- direct messages

static ThreadRow require_party(Store& store, std::int64_t thread, std::int64_t user) {
  auto t = store.messages().thread(thread);
  require(t && (t->a == user || t->b == user), "no such conversation");
  return *t;
}

template <>
Reply Handler::on(Ctx& c, const cm::DmOpen& m) {
  require(m.user != c.me(), "you can't open a conversation with yourself");
  const auto peer = store_.accounts().user(m.user);
  require(peer.has_value(), "no such user");
  // An existing thread always opens (its history stays readable); a new one
  // only with someone who may be messaged.
  if (!store_.messages().find_thread(c.me(), m.user))
    require_may_message(c.me(), m.user);
  const ThreadRow t = store_.messages().open_thread(c.me(), m.user);
  const bool peer_has_key = t.epoch && store_.messages().has_thread_key(t.id, *t.epoch, m.user);
  return sm::DmThread{
      t.id,        m.user, peer->identity, t.epoch, store_.messages().thread_keys_for(t.id, c.me()),
      peer_has_key};
}

template <>
Reply Handler::on(Ctx& c, const cm::DmUploadKeys& m) {
  const ThreadRow t = require_party(store_, m.thread, c.me());
  require(!m.keys.empty(), "no keys given");
  const std::int32_t next = t.epoch.value_or(0) + 1;
  for (const wire::WrappedKey& k : m.keys) {
    require(k.channel == -t.id, "a wrapped key names another conversation");
    require(k.wrapper == c.me(), "wrapped keys must be wrapped by you");
    require(k.recipient == t.a || k.recipient == t.b,
            "a wrapped key is for someone outside this conversation");
    // Each upload starts the next epoch; a stale one lost a race with the peer's.
    require(k.epoch == next, "this conversation's key has moved on; open it again");
  }
  for (const wire::WrappedKey& k : m.keys)
    store_.messages().put_thread_key(t.id, k);
  store_.messages().set_thread_epoch(t.id, next);
  return sm::Ok{};
}

template <>
Reply Handler::on(Ctx& c, const cm::SendDmV2& m) {
  const ThreadRow t = require_party(store_, m.thread, c.me());
  require(m.msg.channel == -t.id, "that message is sealed for another conversation");
  require(m.msg.sender == c.me(), "the sender of a message must be you");
  require(t.epoch && m.msg.epoch >= 1 && m.msg.epoch <= *t.epoch,
          "that message is sealed with an unknown key epoch");
  require_may_message(c.me(), t.a == c.me() ? t.b : t.a);
  const std::int64_t at = now();
  const std::int64_t id = store_.messages().add_thread_message(t.id, m.msg, at, m.silent);
  const wire::StoredDm stored{id, t.id, t.a, t.b, at, m.msg};
  c.push(t.a, sm::DmMessage{stored});
  c.push(t.b, sm::DmMessage{stored});
  return sm::DmSent{id, at};
}

template <>
Reply Handler::on(Ctx& c, const cm::DmThreads&) {
  sm::DmThreads out;
  for (const ThreadRow& t : store_.messages().threads_of(c.me())) {
    const auto [last_id, last_at] = store_.messages().thread_last(t.id);
    out.threads.push_back({t.id, t.a == c.me() ? t.b : t.a, last_id, last_at});
  }
  return out;
}

template <>
Reply Handler::on(Ctx& c, const cm::DmHistory& m) {
  const ThreadRow t = require_party(store_, m.thread, c.me());
  return sm::DmHistory{t.id,
                       store_.messages().thread_history(t, m.before, m.after, page_limit(m.limit))};
}

template <>
Reply Handler::on(Ctx& c, const cm::SendDm& m) {
  require(m.to != c.me(), "you can't message yourself");
  require(store_.accounts().user(m.to).has_value(), "no such user");
  require_may_message(c.me(), m.to);
  const auto me = store_.accounts().user(c.me());
  const std::int64_t id = store_.messages().add_olm(c.me(), m.to, m.ct, now());
  c.push(m.to, sm::Dm{id, c.me(), me->identity, m.ct});
  return sm::Ok{};
}

template <>
Reply Handler::on(Ctx& c, const cm::AckDm& m) {
  // Acknowledging twice, or a message already gone, is not an error.
  store_.messages().ack_olm(m.id, c.me());
  return sm::Ok{};
}

// ------------------------------------------------------ fixture operations

Account Handler::create_account(const std::string& handle, const wire::PublicIdentity& identity) {
  Transaction tx(store_.db());
  if (!valid_handle(handle))
    throw std::invalid_argument("invalid handle: " + handle);
  if (store_.accounts().user_by_handle(handle))
    throw std::invalid_argument("handle taken: " + handle);
  const std::int64_t user = store_.accounts().create_user(handle, identity, std::nullopt);
  std::string token = issue_token(user);
  tx.commit();
  return Account{user, std::move(token)};
}

std::optional<std::int64_t> Handler::user_id(const std::string& handle) {
  const auto u = store_.accounts().user_by_handle(handle);
  if (!u)
    return std::nullopt;
  return u->id;
}

bool Handler::ban(std::int64_t user, const std::string& reason) {
  if (!store_.accounts().user(user))
    return false;
  store_.accounts().set_banned(user, reason);
  return true;
}

// ------------------------------------------------------------- dispatch

// Defined last: every specialisation of on() above must be declared before
// the visit below instantiates it.
Outcome Handler::handle(Caller& caller, std::uint32_t id, const wire::ClientMsg& msg) {
  auto refuse = [id](const std::string& text) {
    return Outcome{frame_of(id, Reply(sm::Error{text}).msg), {}, {}, {}};
  };
  if (!caller.user && !allowed_before_sign_in(msg))
    return refuse("not signed in");
  Ctx c{caller, {}, {}};
  std::optional<Transaction> tx;
  try {
    tx.emplace(store_.db());
    if (caller.user) {
      // A ban takes effect at once, also on connections that are already signed in.
      const auto u = store_.accounts().user(*caller.user);
      if (!u)
        throw Refusal{"this account no longer exists"};
      if (u->banned)
        throw Refusal{ban_text(*u->banned)};
      if (store_.integrations().is_removed_bot(u->id))
        throw Refusal{"this account no longer exists"};
    }
    purge_expired_moments();
    const Reply reply = std::visit([&](const auto& m) -> Reply { return on(c, m); }, msg);
    if (c.sign_in)
      came_online(c, *c.sign_in);
    c.out.reply = frame_of(id, reply.msg);
    tx->commit();
  } catch (const Refusal& r) {
    if (r.keep_changes && tx) {
      try {
        tx->commit();
      } catch (const std::exception& e) {
        std::cerr << "veyra-devserver: committing failed: " << e.what() << '\n';
      }
    }
    return refuse(r.message);
  } catch (const std::exception& e) {
    std::cerr << "veyra-devserver: a " << wire::variant_name(msg) << " request failed: " << e.what()
              << '\n';
    return refuse("internal error");
  }
  if (c.sign_in) {
    caller.user = c.sign_in;
    connections_[*c.sign_in].insert(caller.connection);
  }
  return std::move(c.out);
}

}  // namespace vel::devserver
