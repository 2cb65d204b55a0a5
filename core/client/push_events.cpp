// The first stage of every pushed event, run with the client state locked:
// the key, identity and decryption work a push needs, reducing it to at most
// one ClientEvent. Nothing here reports an error: a push whose handling fails
// gives no event (or, for a direct message, the notice's event).
#include "core/client/push_events.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/client/client_state.hpp"
#include "core/client/content_helpers.hpp"
#include "core/client/dm_events.hpp"
#include "core/client/request.hpp"
#include "core/client/state_internal.hpp"
#include "core/crypto/channel.hpp"
#include "core/crypto/dm.hpp"
#include "core/crypto/wrap.hpp"

namespace vel::client {

namespace cm = wire::client_msg;
namespace sm = wire::server_msg;

// ------------------------------------------------------------ pure rules

std::chrono::milliseconds rotation_delay(std::int64_t user_id) {
  // The remainder keeps the sign of the id and is below 500 in magnitude, so
  // this is exact also for the most negative id.
  const std::int64_t rest = user_id % 500;
  return std::chrono::milliseconds(rest < 0 ? -rest : rest);
}

std::optional<std::int64_t> parse_decimal_i64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty())
    return std::nullopt;
  // The magnitude may reach 2^63 for the most negative value.
  constexpr std::uint64_t kLimitPositive = 9'223'372'036'854'775'807ULL;
  const std::uint64_t limit = negative ? kLimitPositive + 1 : kLimitPositive;
  std::uint64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10)
      return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative)
    return static_cast<std::int64_t>(magnitude);
  return static_cast<std::int64_t>(std::uint64_t{0} - magnitude);
}

std::optional<CallSignalText> parse_call_signal(std::string_view text) {
  const auto first = text.find('\n');
  if (first == std::string_view::npos)
    return std::nullopt;
  const auto second = text.find('\n', first + 1);
  if (second == std::string_view::npos)
    return std::nullopt;
  const auto sent = parse_decimal_i64(text.substr(0, first));
  const auto to = parse_decimal_i64(text.substr(first + 1, second - first - 1));
  if (!sent || !to)
    return std::nullopt;
  return CallSignalText{*sent, *to, std::string(text.substr(second + 1))};
}

bool within_call_signal_window(std::int64_t now_ms, std::int64_t sent_ms) {
  // The difference of two signed 64-bit values fits an unsigned 64-bit one.
  const std::uint64_t distance =
      now_ms >= sent_ms ? static_cast<std::uint64_t>(now_ms) - static_cast<std::uint64_t>(sent_ms)
                        : static_cast<std::uint64_t>(sent_ms) - static_cast<std::uint64_t>(now_ms);
  return distance <= static_cast<std::uint64_t>(CALL_SIGNAL_WINDOW_MS);
}

// ----------------------------------------------------- pairwise messages

namespace {

// Repairs a broken pairwise channel toward `peer`: the peer's current
// identity, a freshly claimed one-time key, and a silent re-sync envelope on
// a fresh session, which the peer answers on from then on. The earlier
// sessions with the peer stay (behind the fresh one), so messages already on
// their way under them still open. The first failure abandons it silently.
Task<void> resync(ClientState* state, std::int64_t peer) {
  wire::ClientMsg request = cm::GetIdentity{peer};
  auto reply =
      co_await client_request_as<sm::Identity>(state->connection.connection, std::move(request));
  if (!reply.ok())
    co_return;
  auto identity = state->remember_peer_identity(peer, std::move(reply.value().identity));
  if (!identity.ok())
    co_return;
  // Messages are built before the co_await: g++ 12 mishandles temporaries
  // with destructors inside a co_await expression.
  wire::ClientMsg claim = cm::ClaimKeys{peer};
  auto bundle =
      co_await client_request_as<sm::KeyBundle>(state->connection.connection, std::move(claim));
  if (!bundle.ok())
    co_return;
  auto bundled = state->remember_peer_identity(peer, std::move(bundle.value().identity));
  if (!bundled.ok() || !bundle.value().one_time_key)
    co_return;
  const wire::PublicIdentity target = std::move(bundled).value();
  if (!crypto::start_dm_session(state->device, target, *bundle.value().one_time_key).ok())
    co_return;
  auto ct = crypto::encrypt_dm(state->device, target, std::nullopt, std::string(RESYNC_ENVELOPE));
  if (!ct.ok())
    co_return;
  wire::ClientMsg send =
      cm::SendDm{peer, std::move(ct).value(), is_silent_content(RESYNC_ENVELOPE)};
  auto sent = co_await client_request_ok(state->connection.connection, std::move(send));
  (void)sent;
}

// Acknowledges a pairwise message; the outcome is ignored (an unacknowledged
// message comes again at the next sign-in).
Task<void> ack_dm(ClientState* state, std::int64_t id) {
  wire::ClientMsg request = cm::AckDm{id};
  auto acked = co_await client_request_ok(state->connection.connection, std::move(request));
  (void)acked;
}

bool waits_for_save(const ClientState& state, std::int64_t id) {
  return std::find(state.unsaved_dm_acks.begin(), state.unsaved_dm_acks.end(), id) !=
         state.unsaved_dm_acks.end();
}

Task<std::optional<ClientEvent>> on_olm_dm(ClientState* state, sm::Dm dm) {
  // Handed over again (after a reconnect) while it waits for a save: the
  // store holds it already, and its acknowledgement goes with that save.
  // Checked first, since the device remembers only its last few openings.
  if (waits_for_save(*state, dm.id))
    co_return std::nullopt;
  auto identity = state->remember_peer_identity(dm.from, dm.from_identity);
  if (!identity.ok()) {
    // Acknowledged, shown as undecryptable, and nothing else.
    co_await ack_dm(state, dm.id);
    co_return event::DmUndecryptable{dm.from};
  }
  // A message that already opened here, handed over again (its earlier
  // acknowledgement was lost): acknowledged once more and otherwise ignored.
  if (crypto::dm_already_decrypted(state->device, identity.value(), dm.ct)) {
    co_await ack_dm(state, dm.id);
    co_return std::nullopt;
  }
  auto text = crypto::decrypt_dm(state->device, identity.value(), dm.ct);
  if (text.ok()) {
    // The text lives only on this device from the acknowledgement on: on a
    // saved session that waits until a save holds it.
    if (state->hold_dm_acks)
      state->unsaved_dm_acks.push_back(dm.id);
    else
      co_await ack_dm(state, dm.id);
    co_return event::Dm{std::nullopt, std::nullopt, neutralise_hook_marker(std::move(text).value()),
                        dm.from, dm.from};
  }
  // What does not open here never will: nothing is kept by waiting.
  co_await ack_dm(state, dm.id);

  // The sessions with the peer stay: one message that does not open (a
  // forged or damaged one) must not cost the messages that will.
  const SteadyTime now = clock().steady_now();
  const auto last = state->resync_times.find(dm.from);
  if (last == state->resync_times.end() || now - last->second > RESYNC_INTERVAL) {
    // Set before the attempt, so a failed attempt also holds back the next.
    state->resync_times[dm.from] = now;
    co_await resync(state, dm.from);
  }
  co_return event::DmUndecryptable{dm.from};
}

// ---------------------------------------------------------- channel keys

Task<void> on_rotation_required(ClientState* state, std::int64_t channel) {
  // The client state stays locked during the wait.
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, rotation_delay(state->user_id));
  auto waited = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  (void)waited;
  auto info = co_await state->fetch_channel_info(channel);
  if (!info.ok() || !info.value().rotation_pending)
    co_return;
  auto rotated = co_await state->rotate_channel_key(channel);
  (void)rotated;
}

Task<void> on_keys_needed(ClientState* state, sm::KeysNeeded push) {
  auto info = co_await state->fetch_channel_info(push.channel);
  if (!info.ok())
    co_return;
  // Keys wrapped by a device that is not the account's current one could not
  // be opened by anyone.
  if (detail::lists_other_own_identity(*state, info.value()))
    co_return;
  const auto& members = info.value().members;
  std::vector<wire::WrappedKey> batch;
  for (const auto& [user, epoch] : push.needed) {
    const auto member =
        std::find_if(members.begin(), members.end(),
                     [user = user](const wire::Member& m) { return m.user == user; });
    if (member == members.end() || epoch < member->visible_from ||
        !state->device.has_channel_key(push.channel, epoch))
      continue;
    auto wrapped = crypto::wrap_channel_key(state->device, state->user_id, push.channel, epoch,
                                            user, member->identity);
    // One failed wrap abandons the whole push.
    if (!wrapped.ok())
      co_return;
    batch.push_back(std::move(wrapped).value());
  }
  if (batch.empty())
    co_return;
  wire::ClientMsg upload = cm::UploadChannelKeys{push.channel, std::move(batch)};
  auto uploaded = co_await client_request_ok(state->connection.connection, std::move(upload));
  (void)uploaded;
}

// ---------------------------------------------------------- call signals

Task<std::optional<ClientEvent>> on_call_signal(ClientState* state, wire::ChannelCiphertext msg) {
  if (!state->device.has_channel_key(msg.channel, msg.epoch)) {
    // A negative channel is a direct-message thread with the sender.
    if (msg.channel < 0) {
      auto opened = co_await state->open_dm_thread(msg.sender);
      (void)opened;
    } else {
      auto fetched = co_await state->fetch_channel_keys(msg.channel);
      (void)fetched;
    }
  }
  auto sender = co_await state->fetch_identity(msg.sender);
  if (!sender.ok())
    co_return std::nullopt;
  auto text = crypto::decrypt_channel_message(state->device, msg, sender.value().ed25519);
  if (!text.ok())
    co_return std::nullopt;
  auto signal = parse_call_signal(text.value());
  if (!signal || signal->to_user != state->user_id ||
      !within_call_signal_window(clock().wall_ms(), signal->sent_ms))
    co_return std::nullopt;
  co_return event::CallSignal{msg.sender, msg.channel, std::move(signal->body)};
}

// -------------------------------------------------- pushes without work

// Each passes on as it was received.
std::optional<ClientEvent> plain_event(const wire::ServerMsg& push) {
  if (const auto* p = std::get_if<sm::VoiceRoom>(&push))
    return *p;
  if (const auto* p = std::get_if<sm::ActivityChanged>(&push))
    return *p;
  if (const auto* p = std::get_if<sm::AccountBanned>(&push))
    return *p;
  if (std::holds_alternative<sm::FriendsChanged>(push))
    return event::FriendsChanged{};
  if (const auto* p = std::get_if<sm::PinsChanged>(&push))
    return *p;
  if (const auto* p = std::get_if<sm::MessageDeleted>(&push))
    return *p;
  if (const auto* p = std::get_if<sm::Typing>(&push))
    return *p;
  if (const auto* p = std::get_if<sm::PresenceChanged>(&push))
    return *p;
  if (const auto* p = std::get_if<sm::ProfileChanged>(&push))
    return *p;
  if (const auto* p = std::get_if<sm::ServerChanged>(&push))
    return *p;
  return std::nullopt;
}

}  // namespace

// --------------------------------------------------------------- dispatch

Task<std::optional<ClientEvent>> ClientState::handle_push(ServerMsgPtr push) {
  if (!push)
    co_return std::nullopt;
  // A pushed channel message is read in its frame, without a copy.
  if (const auto* p = push.hot_as<wire::ChannelMessageView>()) {
    auto message = co_await decrypt_channel_messages(p->message, push);
    co_return message;
  }
  const wire::ServerMsg& msg = *push;  // the frame keeps `push` alive

  if (const auto* p = std::get_if<sm::CallSignal>(&msg)) {
    auto signal = co_await on_call_signal(this, p->msg);
    co_return signal;
  }
  if (const auto* p = std::get_if<sm::DmMessage>(&msg)) {
    auto dm = co_await decrypt_stored_dm(p->message);
    co_return dm;
  }
  if (const auto* p = std::get_if<sm::Dm>(&msg)) {
    auto dm = co_await on_olm_dm(this, *p);
    co_return dm;
  }
  if (const auto* p = std::get_if<sm::ChannelMessage>(&msg)) {
    auto message = co_await decrypt_channel_messages(p->message);
    co_return message;
  }
  if (const auto* p = std::get_if<sm::RotationRequired>(&msg)) {
    co_await on_rotation_required(this, p->channel);
    co_return std::nullopt;
  }
  if (const auto* p = std::get_if<sm::KeysNeeded>(&msg)) {
    co_await on_keys_needed(this, *p);
    co_return std::nullopt;
  }
  if (const auto* p = std::get_if<sm::KeysAvailable>(&msg)) {
    auto fetched = co_await fetch_channel_keys(p->channel);
    (void)fetched;
    co_return std::nullopt;
  }
  if (const auto* p = std::get_if<sm::ChannelGranted>(&msg)) {
    const std::int64_t channel = p->channel;
    // The UI learns of the grant whether or not the keys came.
    auto fetched = co_await fetch_channel_keys(channel);
    (void)fetched;
    co_return event::ChannelGranted{channel};
  }
  co_return plain_event(msg);
}

}  // namespace vel::client
