/*
 * Seals and sends call signals, and passes voice-room and ICE-server requests to the server. A
 * signal needs the client state: under its lock the channel and epoch are found, a missing key is
 * obtained, and the text is sealed and sent. The other calls need no keys, so they use the
 * session's current connection without taking that lock.
 */
#include "core/api/calls.hpp"

#include <utility>

#include "core/client/client_state.hpp"
#include "core/crypto/channel.hpp"
#include "core/session/convert.hpp"

namespace vel::api {

// A send time of 1700000000000, recipient 42 and body "x" give "1700000000000\n42\nx". The body
// comes last and is not escaped, so line feeds inside it are kept as they are.
std::string call_signal_plaintext(std::int64_t sent_ms, std::int64_t to, const std::string& body) {
  std::string text = std::to_string(sent_ms);
  text += '\n';
  text += std::to_string(to);
  text += '\n';
  text += body;
  return text;
}

// The lock is held from the key step to the CallSignal reply, so signals
// leave in the order their calls obtained it.
Task<vel::Result<Done>> send_call_signal(AppPtr app, std::int64_t to,
                                         std::optional<std::int64_t> room, std::string body) {
  auto state = co_await app->client()->lock();
  std::int64_t channel = 0;
  std::int32_t epoch = 0;
  if (!room) {
    // One-to-one: the direct-message thread's key, under the negated thread id.
    auto thread = co_await state->ensure_dm_thread_key(to);
    if (!thread.ok())
      co_return call_error(thread.error());
    channel = client::thread_channel(thread.value().first);
    epoch = thread.value().second;
  } else {
    auto info = co_await state->fetch_channel_info(*room);
    if (!info.ok())
      co_return call_error(info.error());
    channel = *room;
    epoch = info.value().epoch;
    // The epoch must be known first, because keys are looked up by channel and epoch; a key held
    // for an earlier epoch does not count.
    if (!state->device.has_channel_key(channel, epoch)) {
      auto fetched = co_await state->fetch_channel_keys(channel);
      if (!fetched.ok())
        co_return call_error(fetched.error());
    }
  }
  // The clock is read after the lock and key steps, so time spent waiting there does not make the
  // signal look older.
  const std::string plaintext = call_signal_plaintext(client::clock().wall_ms(), to, body);
  // Still without a key, this fails with the no-key text and nothing is sent.
  auto sealed =
      crypto::encrypt_channel_message(state->device, state->user_id, channel, epoch, plaintext);
  if (!sealed.ok())
    co_return sealed.error().to_error();
  wire::ClientMsg request = cm::CallSignal{to, std::move(sealed).value()};
  // Uses the connection of the locked state, the same state that supplied the key.
  auto sent = co_await tell(state->connection.connection, std::move(request));
  co_return sent;
}

Task<vel::Result<Done>> voice_join(AppPtr app, std::int64_t channel, bool muted, bool video) {
  wire::ClientMsg request = cm::VoiceJoin{channel, muted, video};
  auto joined = co_await tell(app, std::move(request));
  co_return joined;
}

Task<vel::Result<Done>> voice_leave(AppPtr app) {
  wire::ClientMsg request = cm::VoiceLeave{};
  auto left = co_await tell(app, std::move(request));
  co_return left;
}

Task<vel::Result<std::vector<session::UiVoiceRoom>>> voice_rooms(AppPtr app, std::int64_t server) {
  wire::ClientMsg request = cm::VoiceRooms{server};
  // Returns the task of ask_list directly; the request is moved into it, so nothing in the task
  // points back to this function.
  return ask_list<sm::VoiceRooms>(app, std::move(request), ReplyForm::B, &sm::VoiceRooms::rooms);
}

Task<vel::Result<std::vector<session::UiIceServer>>> ice_servers(AppPtr app) {
  wire::ClientMsg request = cm::IceServers{};
  return ask_list<sm::IceServers>(app, std::move(request), ReplyForm::B, &sm::IceServers::servers);
}

}  // namespace vel::api
