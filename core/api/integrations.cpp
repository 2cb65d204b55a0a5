/*
 * Manages a server's emojis, webhooks and bots, mostly by wrapping the arguments in one request.
 * Adding an emoji and the deletions go through tell, the two listings through ask_list. Creating a
 * webhook or a bot waits for a typed reply, because that reply carries the token. A bot also needs
 * a device made here, which is joined with the token into one credential text.
 */
#include "core/api/integrations.hpp"

#include <utility>

#include "core/client/bot_helpers.hpp"
#include "core/crypto/device.hpp"
#include "core/session/convert.hpp"

namespace vel::api {

// ----------------------------------------------------------------- emojis

Task<vel::Result<std::vector<UiEmoji>>> emojis(AppPtr app, std::int64_t server) {
  wire::ClientMsg request = cm::Emojis{server};
  // The member pointer tells ask_list which field of the reply holds the list; webhooks does the
  // same with its own reply type.
  return ask_list<sm::Emojis>(app, std::move(request), ReplyForm::A, &sm::Emojis::emojis);
}

Task<vel::Result<Done>> add_emoji(AppPtr app, std::int64_t server, std::string name,
                                  std::string media, bool sticker) {
  wire::ClientMsg request = cm::AddEmoji{server, std::move(name), std::move(media), sticker};
  return tell(app, std::move(request));
}

Task<vel::Result<Done>> delete_emoji(AppPtr app, std::int64_t server, std::int64_t id) {
  wire::ClientMsg request = cm::DeleteEmoji{server, id};
  return tell(app, std::move(request));
}

// --------------------------------------------------------------- webhooks

Task<vel::Result<std::vector<UiWebhook>>> webhooks(AppPtr app, std::int64_t server) {
  wire::ClientMsg request = cm::Webhooks{server};
  return ask_list<sm::Webhooks>(app, std::move(request), ReplyForm::B, &sm::Webhooks::hooks);
}

Task<vel::Result<UiNewWebhook>> create_webhook(AppPtr app, std::int64_t channel, std::string name) {
  wire::ClientMsg request = cm::CreateWebhook{channel, std::move(name)};
  auto created = co_await ask<sm::WebhookCreated>(app, std::move(request), ReplyForm::B);
  if (!created)
    co_return std::move(created).error();
  // The token is moved out to the caller, and this function keeps no copy of it.
  co_return UiNewWebhook{created->id, std::move(created->token)};
}

Task<vel::Result<Done>> delete_webhook(AppPtr app, std::int64_t id) {
  wire::ClientMsg request = cm::DeleteWebhook{id};
  return tell(app, std::move(request));
}

// ------------------------------------------------------------------- bots

Task<vel::Result<UiNewBot>> create_bot(AppPtr app, std::int64_t server, std::string name) {
  // Held to the end of the call, since the request goes out on the locked client's own connection.
  auto client = co_await app->client()->lock();
  // The bot's own device; it lives only inside the credential text.
  const crypto::CryptoDevice device = crypto::new_crypto_device();
  // The request carries only the public identity; the device itself stays here until it goes into
  // the credential.
  wire::ClientMsg request = cm::CreateBot{server, std::move(name), device.public_identity()};
  auto created =
      co_await ask<sm::BotCreated>(client->connection.connection, std::move(request), ReplyForm::C);
  if (!created)
    co_return std::move(created).error();
  // Has to wait for the reply, as the credential needs the token the server assigned. If it cannot
  // be made, the call answers with that error and the device ends with this coroutine.
  auto credential = client::make_bot_secret(device, created->token);
  if (!credential)
    co_return call_error(credential.error());
  co_return UiNewBot{created->user, std::move(created->handle), std::move(credential).value()};
}

Task<vel::Result<Done>> delete_bot(AppPtr app, std::int64_t server, std::int64_t user) {
  wire::ClientMsg request = cm::DeleteBot{server, user};
  return tell(app, std::move(request));
}

}  // namespace vel::api
