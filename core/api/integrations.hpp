// The calls for a server's custom emojis and stickers, its webhooks and its
// bots. An emoji's picture is uploaded first (upload_media) and its media
// reference given here. A webhook posts into one channel; the server issues
// its id and secret token. A bot is an account of its own that the server
// makes on request, with an end-to-end device that create_bot makes here and
// hands back once, sealed inside the bot's credential text. Nothing of a
// webhook or a bot is kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/api/call.hpp"
#include "core/api/records.hpp"
#include "core/session/ui_records.hpp"

namespace vel::api {

using session::UiEmoji;
using session::UiWebhook;

// The server's emojis and stickers, in the server's order.
Task<vel::Result<std::vector<UiEmoji>>> emojis(AppPtr app, std::int64_t server);
Task<vel::Result<Done>> add_emoji(AppPtr app, std::int64_t server, std::string name,
                                  std::string media, bool sticker);
Task<vel::Result<Done>> delete_emoji(AppPtr app, std::int64_t server, std::int64_t id);

// The server's webhooks, in the server's order; who made one is not passed on.
Task<vel::Result<std::vector<UiWebhook>>> webhooks(AppPtr app, std::int64_t server);
Task<vel::Result<UiNewWebhook>> create_webhook(AppPtr app, std::int64_t channel, std::string name);
Task<vel::Result<Done>> delete_webhook(AppPtr app, std::int64_t id);

// A new bot in the server, with a device of its own whose public identity
// goes with the request. The result's token is the bot's credential text
// (its server token, a fresh storage key and its device sealed under that
// key), not the server's token. The user's own device is not touched; the
// client lock is held for the whole exchange.
Task<vel::Result<UiNewBot>> create_bot(AppPtr app, std::int64_t server, std::string name);
Task<vel::Result<Done>> delete_bot(AppPtr app, std::int64_t server, std::int64_t user);

}  // namespace vel::api
