/*
 * Turns the UI's channel calls into wire requests and the replies into UI values. Calls that want
 * no data back build one request and hand it to tell. The two creating calls share one coroutine,
 * which takes the client lock, creates the channel and rotates its key before letting go;
 * channel_settings takes the same lock for its fetch. Errors of the client's own methods pass
 * through call_error, while those of ask are moved out as they are.
 */
#include "core/api/channels.hpp"

#include <bit>
#include <utility>

#include "core/session/convert.hpp"

namespace vel::api {

namespace {

// The UI's channel kinds list the wire's in the same order.
static_assert(static_cast<int>(UiChannelKind::Text) == static_cast<int>(wire::ChannelKind::Text));
// to_wire casts the number straight across, so these checks make a reordering that shifts Text or
// Divider a build error instead of a wrong kind on the wire. A further kind is covered only by a
// check of its own.
static_assert(static_cast<int>(UiChannelKind::Divider) ==
              static_cast<int>(wire::ChannelKind::Divider));

wire::ChannelKind to_wire(UiChannelKind kind) {
  return static_cast<wire::ChannelKind>(static_cast<std::uint8_t>(kind));
}

// Creates the channel under the client lock and, unless it is a divider,
// makes and shares its first key before the lock is let go, so no message
// can be sent to the new channel by this device under another key.
Task<vel::Result<std::int64_t>> create_keyed_channel(AppPtr app, cm::CreateChannel create) {
  // The lock object lives until the coroutine ends, early returns included, so the creation and
  // the rotation both run under this one hold.
  auto client = co_await app->client()->lock();
  // Read before create is moved into the request, so the later choice does not depend on a
  // moved-from object.
  const bool keyed = create.kind != wire::ChannelKind::Divider;
  wire::ClientMsg request = std::move(create);
  auto reply = co_await ask<sm::ChannelCreated>(client->connection.connection, std::move(request),
                                                ReplyForm::C);
  if (!reply)
    co_return std::move(reply).error();
  const std::int64_t channel = reply->channel;
  if (keyed) {
    // Comes after the reply because the rotation needs the id the server has just assigned.
    auto rotated = co_await client->rotate_channel_key(channel);
    if (!rotated.ok())
      co_return call_error(rotated.error());
  }
  co_return channel;
}

}  // namespace

Task<vel::Result<std::int64_t>> create_channel(AppPtr app, std::int64_t server, std::string name,
                                               bool history_visible, UiChannelKind kind,
                                               bool everyone, bool announcement, bool forum) {
  return create_keyed_channel(
      std::move(app), cm::CreateChannel{server, std::move(name), history_visible, to_wire(kind),
                                        everyone, announcement, forum, false});
}

Task<vel::Result<std::int64_t>> create_voice_channel(AppPtr app, std::int64_t server,
                                                     std::string name) {
  // The kind is Text, not Divider, so create_keyed_channel makes a first key for the room too. The
  // closing true is the flag that create_channel sends as false.
  return create_keyed_channel(
      std::move(app), cm::CreateChannel{server, std::move(name), true, wire::ChannelKind::Text,
                                        true, false, false, true});
}

Task<vel::Result<Done>> update_channel(AppPtr app, std::int64_t channel,
                                       std::optional<std::string> name,
                                       std::optional<std::string> topic) {
  // Both optionals travel as given, so an empty string is still a present value, distinct from an
  // absent one.
  wire::ClientMsg request = cm::UpdateChannel{channel, std::move(name), std::move(topic)};
  return tell(app, std::move(request));
}

Task<vel::Result<Done>> delete_channel(AppPtr app, std::int64_t channel) {
  wire::ClientMsg request = cm::DeleteChannel{channel};
  return tell(app, std::move(request));
}

Task<vel::Result<Done>> reorder_channels(AppPtr app, std::int64_t server,
                                         std::vector<std::int64_t> order) {
  wire::ClientMsg request = cm::ReorderChannels{server, std::move(order)};
  return tell(app, std::move(request));
}

Task<vel::Result<Done>> set_history_visible(AppPtr app, std::int64_t channel, bool visible) {
  wire::ClientMsg request = cm::SetHistoryVisible{channel, visible};
  return tell(app, std::move(request));
}

Task<vel::Result<Done>> set_slow_mode(AppPtr app, std::int64_t channel, std::uint32_t seconds) {
  wire::ClientMsg request = cm::SetSlowMode{channel, seconds};
  return tell(app, std::move(request));
}

Task<vel::Result<UiChannelSettings>> channel_settings(AppPtr app, std::int64_t channel) {
  auto client = co_await app->client()->lock();
  auto info = co_await client->fetch_channel_info(channel);
  if (!info.ok())
    co_return call_error(info.error());
  UiChannelSettings settings{info.value().name, info.value().history_visible, {}};
  // Keeps just the user id of each wire member; the other member data stays out of the UI record.
  settings.members =
      session::map_list(info.value().members, [](const wire::Member& m) { return m.user; });
  co_return settings;
}

Task<vel::Result<std::vector<UiChannelOverride>>> channel_overrides(AppPtr app,
                                                                    std::int64_t channel) {
  wire::ClientMsg request = cm::ChannelOverrides{channel};
  auto reply = co_await ask<sm::ChannelOverrides>(app, std::move(request), ReplyForm::B);
  if (!reply)
    co_return std::move(reply).error();
  co_return session::to_ui_list(reply->overrides);
}

Task<vel::Result<Done>> set_channel_override(AppPtr app, std::int64_t channel, std::int64_t role,
                                             std::int64_t allow, std::int64_t deny) {
  // bit_cast keeps all 64 bits: an allow of -1 goes out as 18446744073709551615, with each bit
  // set, and a negative argument just means that bit 63 is set.
  wire::ClientMsg request = cm::SetChannelOverride{
      channel, role, std::bit_cast<std::uint64_t>(allow), std::bit_cast<std::uint64_t>(deny)};
  return tell(app, std::move(request));
}

}  // namespace vel::api
