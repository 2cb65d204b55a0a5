// The request handler's part for accounts and keys: the sign-in requests
// (register, token, the identity provider's code), one-time keys and their
// claims, identities, the key backup and push endpoints.
#include "devserver/account_handler.hpp"

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "core/wire/codec.hpp"
#include "devserver/handler_areas.hpp"
#include "devserver/oauth.hpp"
#include "devserver/util.hpp"

namespace vel::devserver {

// Answers account and key requests by checking the input, reading or changing rows through
// store_.accounts(), store_.channels() and store_.messages(), and returning a reply. A broken rule
// leaves by a thrown Refusal instead. The sign-in paths share one order: prove who the user is,
// create a token if needed, set c.sign_in, then queue waiting work with after_sign_in. Changing an
// identity is always paired with reset_keys, since keys wrapped for the old identity can't be
// opened with the new one. The only state changed here outside the store is claims_due_, which
// paces key claims.
void check_identity(const wire::PublicIdentity& id) {
  require(!id.ed25519.empty() && !id.curve25519.empty() && !id.wrap_key.empty() &&
              !id.wrap_sig.empty() && id.ed25519.size() <= 256 && id.curve25519.size() <= 256 &&
              id.wrap_key.size() <= 256 && id.wrap_sig.size() <= 512,
          "the identity is incomplete");
}

// An empty reason is a valid ban, so it gets a sentence of its own rather than a dangling colon.
std::string AccountHandler::ban_text(const std::string& reason) {
  return reason.empty() ? "This account has been banned."
                        : "This account has been banned: " + reason;
}

// Only the token's digest is stored, so the returned text is the single chance to hand it to the
// client. Login hashes what it is given and looks up that digest, so both sides must use the same
// hash.
std::string AccountHandler::issue_token(std::int64_t user) {
  std::string token = random_token(32);
  store_.accounts().add_token(sha256(token), user);
  return token;
}

// Work waiting for a connection that has just signed in: direct messages not
// yet acknowledged, keys this user can share with members who lack them, and
// rotations due in its channels.
void AccountHandler::after_sign_in(RequestContext& c, std::int64_t user) {
  for (const OlmRow& dm : store_.messages().pending_olm(user)) {
    const auto from = store_.accounts().user(dm.sender);
    // A message whose sender has no account row is skipped, because the reply needs the sender's
    // identity.
    if (!from)
      continue;
    c.to_caller(sm::Dm{dm.id, dm.sender, from->identity, dm.ct});
  }
  // Missing shares arrive as one row per member and epoch. Grouping them by channel sends one
  // KeysNeeded per channel with all its pairs.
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

Reply AccountHandler::on(RequestContext&, const cm::AuthConfig&) {
  return sm::AuthConfig{std::string(kClientId), authorize_url_, std::string(kScope), true};
}

Reply AccountHandler::on(RequestContext& c, const cm::Register& m) {
  require(!c.caller.user, "already signed in");
  require(valid_handle(m.handle),
          "a handle is 1 to 32 characters: lower-case letters, digits, '.', '_' or '-'");
  check_identity(m.identity);
  require(!store_.accounts().user_by_handle(m.handle), "that handle is taken");
  // With no subject stored, this account can't be found by user_by_subject, so a provider sign-in
  // won't land on it.
  const std::int64_t user = store_.accounts().create_user(m.handle, m.identity, std::nullopt);
  std::string token = issue_token(user);
  c.sign_in = user;
  return sm::Registered{user, std::move(token)};
}

Reply AccountHandler::on(RequestContext& c, const cm::Login& m) {
  require(!c.caller.user, "already signed in");
  const auto id = store_.accounts().user_by_token(sha256(m.token));
  require(id.has_value(), "invalid token");
  const auto u = store_.accounts().user(*id);
  // Both failures give the same text, so the answer doesn't tell an unknown token from one whose
  // account is missing.
  require(u.has_value(), "invalid token");
  // The test is whether a reason is present, not whether it has text: an account banned with an
  // empty reason is refused too.
  if (u->banned)
    throw Refusal{ban_text(*u->banned)};
  c.sign_in = u->id;
  after_sign_in(c, u->id);
  return sm::LoggedIn{u->id, u->handle};
}

Reply AccountHandler::on(RequestContext& c, const cm::SignInOv& m) {
  require(!c.caller.user, "already signed in");
  // The code is gone after this lookup whatever follows: it redeems once,
  // so a wrong verifier cannot be retried against it.
  const auto code = store_.accounts().take_auth_code(sha256(m.code));
  // Refuses with keep_changes set, so that the removal of the code stands although the request
  // fails. Refusals after the lookup need this flag, or a failed attempt could leave the code
  // usable.
  auto refuse_keeping_code = [](bool ok, const char* message) {
    if (!ok)
      throw Refusal{message, true};
  };
  // This check must come first: the ones below dereference code, which is empty when the digest is
  // unknown.
  refuse_keeping_code(code.has_value() && code->expires_ms >= now_ms(),
                      "invalid or expired sign-in code");
  refuse_keeping_code(m.redirect_uri == code->redirect_uri,
                      "redirect_uri does not match the authorization request");
  refuse_keeping_code(
      valid_code_verifier(m.code_verifier) && pkce_s256_matches(m.code_verifier, code->challenge),
      "the code verifier does not match the code challenge");
  // check_identity throws an ordinary Refusal, so the flag is added on the way out to match the
  // other refusals here.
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
    // Keeping the identity leaves stored keys and shares alone, and m.identity is ignored although
    // it was checked. Otherwise the new identity is written before reset_keys asks others to share
    // again, so they wrap for the new one.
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
      // The subject is cut to leave room for the suffix, keeping a numbered handle within 32
      // characters. If "alice" is taken the next try is "alice-2"; a 32-character subject keeps
      // its first 30 characters plus "-2", and from 10 on it keeps 29.
      std::string suffix = "-";
      suffix += std::to_string(n);
      handle = code->subject.substr(0, 32 - suffix.size()) + suffix;
    }
    user = store_.accounts().create_user(handle, m.identity, code->subject);
    new_account = true;
  }
  // Read again so that the reply carries the stored handle for new and existing accounts alike.
  const auto u = store_.accounts().user(user);
  std::string token = issue_token(user);
  const bool has_backup = store_.accounts().backup(user).has_value();
  c.sign_in = user;
  after_sign_in(c, user);
  return sm::SignedIn{user, u->handle, std::move(token), new_account, has_backup, identity_kept};
}

Reply AccountHandler::on(RequestContext& c, const cm::UploadOneTimeKeys& m) {
  require(m.keys.size() <= limits::kMaxKeysPerUpload, "too many keys in one upload");
  for (const wire::OneTimeKey& k : m.keys) {
    require(!k.id.empty() && k.id.size() <= 128 && !k.key.empty() && k.key.size() <= 256 &&
                k.signature.size() <= 512,
            "a one-time key is malformed");
    store_.accounts().add_one_time_key(c.me(), k);
  }
  // Counted after the whole upload is in, so the limit applies to the resulting total. Fallback
  // keys aren't part of this count.
  require(store_.accounts().one_time_key_count(c.me()) <= limits::kMaxStoredOneTimeKeys,
          "too many one-time keys stored");
  return sm::Ok{};
}

// Claims may come in a burst, then one per interval. With a burst of 3 and an interval of 10,
// claims at time 100 move due to 110, 120 and 130; a fourth finds due 30 ahead, more than 20, and
// fails. At 110 the gap is 20 and a claim passes again. A refused claim doesn't move due, so
// retrying costs nothing.
bool AccountHandler::take_claim(std::int64_t claimer, std::int64_t target) {
  const std::int64_t t = now();
  // Targets whose claims have all come back are forgotten, so the table
  // holds only recent pairs.
  if (claims_due_.size() >= 4096)
    std::erase_if(claims_due_, [t](const auto& entry) { return entry.second <= t; });
  std::int64_t& due = claims_due_.try_emplace({claimer, target}, t).first->second;
  // Idle time isn't saved beyond the burst: a due time in the past counts as now.
  due = std::max(due, t);
  if (due - t > (limits::kClaimBurst - 1) * limits::kClaimIntervalMs)
    return false;
  due += limits::kClaimIntervalMs;
  return true;
}

Reply AccountHandler::on(RequestContext& c, const cm::ClaimKeys& m) {
  const auto u = store_.accounts().user(m.user);
  require(u.has_value(), "no such user");
  // Claims on one's own keys skip take_claim and leave the table untouched.
  require(u->id == c.me() || take_claim(c.me(), u->id),
          "too many key claims for this user: try again later");
  // The bundle's key may be absent when the target has neither a one-time nor a fallback key; the
  // identity is still returned.
  return sm::KeyBundle{u->id, u->identity, store_.accounts().claim_one_time_key(u->id)};
}

Reply AccountHandler::on(RequestContext&, const cm::GetIdentity& m) {
  const auto u = store_.accounts().user(m.user);
  require(u.has_value(), "no such user");
  return sm::Identity{u->id, u->identity};
}

// A new identity makes every key wrapped for the old one useless: those are
// dropped, and members who hold the channel keys are asked to share them again.
void AccountHandler::reset_keys(RequestContext& c, std::int64_t user) {
  store_.accounts().delete_one_time_keys(user);
  store_.channels().delete_keys_of_recipient(user);
  store_.messages().delete_thread_keys_of_recipient(user);
  for (const std::int64_t channel : store_.channels().channels_of_member(user)) {
    const auto ch = store_.channels().channel(channel);
    const auto from = store_.channels().channel_visible_from(channel, user);
    // Skips channels where no epoch is visible to the user, since the range below would be empty.
    if (!ch || !from || ch->epoch < *from)
      continue;
    std::vector<std::pair<std::int64_t, std::int32_t>> needed;
    // Both ends are included: visible from 3 with the channel at epoch 5 asks for epochs 3, 4 and
    // 5.
    for (std::int32_t e = *from; e <= ch->epoch; ++e)
      needed.emplace_back(user, e);
    // The list of pairs is copied for each holder, as several may be asked for the same keys.
    for (const std::int64_t holder :
         store_.channels().key_holders(channel, *from, ch->epoch, user)) {
      c.push(holder, sm::KeysNeeded{channel, needed});
    }
  }
}

Reply AccountHandler::on(RequestContext& c, const cm::ResetIdentity& m) {
  check_identity(m.identity);
  // The identity is replaced before the holders are notified, so a share made in answer to the
  // notice is wrapped for the new one.
  store_.accounts().set_identity(c.me(), m.identity);
  reset_keys(c, c.me());
  return sm::Ok{};
}

Reply AccountHandler::on(RequestContext& c, const cm::SetKeyBackup& m) {
  store_.accounts().set_backup(c.me(), m.data);
  return sm::Ok{};
}

Reply AccountHandler::on(RequestContext& c, const cm::GetKeyBackup&) {
  return sm::KeyBackup{store_.accounts().backup(c.me())};
}

Reply AccountHandler::on(RequestContext& c, const cm::DeleteKeyBackup&) {
  store_.accounts().delete_backup(c.me());
  return sm::Ok{};
}

Reply AccountHandler::on(RequestContext& c, const cm::RegisterPush& m) {
  require(!m.endpoint.empty() && m.endpoint.size() <= limits::kMaxEndpoint,
          "a push endpoint is 1 to 2048 characters");
  // The lists are encoded before anything is written, so a failure here stores nothing.
  auto channels = wire::encode(m.muted_channels);
  auto servers = wire::encode(m.muted_servers);
  require(channels.ok() && servers.ok(), "the muted lists could not be stored");
  store_.accounts().put_push(c.me(), m.endpoint, m.p256dh, m.auth, *channels, *servers, m.key);
  // The total is checked after the write, so re-registering a known endpoint is judged by the
  // resulting number rather than as one more.
  require(store_.accounts().push_count(c.me()) <= limits::kMaxPushEndpoints,
          "too many push endpoints");
  return sm::Ok{};
}

Reply AccountHandler::on(RequestContext& c, const cm::UnregisterPush& m) {
  store_.accounts().delete_push(c.me(), m.endpoint);
  return sm::Ok{};
}

}  // namespace vel::devserver
