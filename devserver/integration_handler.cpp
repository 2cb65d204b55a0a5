// The request handler's part for what a server adds to its members: custom
// emojis and stickers, webhooks (and the posts that outside programs send to
// a webhook's address), bots, and XP with its leaderboard.
//
// A webhook post is the one channel message the server writes itself. It is
// not end-to-end encrypted and is marked so that no member's message can pass
// for one: an empty nonce, the signature text "webhook", and the MessagePack
// record HookPost {hook, name, text} in place of the ciphertext.
#include "devserver/integration_handler.hpp"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/wire/codec.hpp"
#include "core/wire/hook_post.hpp"
#include "devserver/handler_areas.hpp"
#include "devserver/oauth.hpp"
#include "devserver/util.hpp"

namespace vel::devserver {

namespace {

// Paid at most once per kXpIntervalMs: posts at 0, 30 and 60 seconds earn 20, 0 and 20.
constexpr std::int64_t kXpPerPost = 20;
constexpr std::int64_t kXpIntervalMs = 60 * 1000;
constexpr std::uint32_t kLeaderboardSize = 50;
// Emojis and stickers count together. The refusal texts below spell out limits such as this one as
// literals, so a changed limit needs its text changed too.
constexpr std::int64_t kMaxEmojis = 200;
constexpr std::size_t kMaxEmojiName = 32;
constexpr std::size_t kMaxMediaReference = 64;
constexpr std::size_t kMaxHookName = 80;
constexpr std::size_t kMaxBotName = 32;
constexpr std::size_t kMaxHookPost = 2000;
// Must stay at least as long as the tokens random_token(32) makes for CreateWebhook, or posts with
// a valid token would be refused.
constexpr std::size_t kMaxHookToken = 128;

// Only ASCII passes, so the size in bytes is also the number of characters and scalars() isn't
// needed.
bool emoji_name(std::string_view name) {
  return !name.empty() && name.size() <= kMaxEmojiName &&
         std::all_of(name.begin(), name.end(), [](char ch) {
           return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                  (ch >= '0' && ch <= '9') || ch == '_';
         });
}

// The "#?" form serves the audit entry of a webhook whose channel can no longer be found.
std::string channel_label(const std::optional<ChannelRow>& ch) {
  return ch ? "#" + ch->name : "#?";
}

// A handle made from a bot's name: its letters and digits in lower case,
// with blanks as "-"; "bot" when nothing is left.
std::string bot_handle_base(std::string_view name) {
  std::string out;
  for (const char ch : name) {
    if (ch >= 'A' && ch <= 'Z') {
      out += static_cast<char>(ch - 'A' + 'a');
    } else if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' ||
               ch == '-') {
      // Anything matched by no branch is dropped, including each byte of a non-ASCII letter.
      out += ch;
    } else if (ch == ' ' && !out.empty() && out.back() != '-') {
      // A blank at the start or after a "-" adds nothing, and the loop below strips dashes at the
      // end: " My  Bot! " becomes "my-bot".
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-')
    out.pop_back();
  if (out.empty())
    out = "bot";
  // Leaves four of a handle's 32 characters for the number CreateBot may append.
  return out.substr(0, 28);
}

// The text of a JSON member that is a string, when there is one.
std::optional<std::string> text_member(const nlohmann::json& body, const char* a, const char* b) {
  // The first key wins, but only if it holds a string: {"content": 5, "text": "hi"} gives "hi".
  for (const char* key : {a, b}) {
    const auto it = body.find(key);
    if (it != body.end() && it->is_string())
      return it->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

// Throws a Refusal for a bot's account. CreateBot puts the new bot into its server through the
// store directly and doesn't pass through here.
void IntegrationHandler::require_not_bot(std::int64_t user) {
  require(!store_.integrations().is_bot(user), "a bot can only be in its own server");
}

// Deleting the tokens stops further sign-ins with them, while connections already open are ended
// through the disconnect list. Membership isn't handled here, so DeleteBot takes the bot out of
// its server first.
void IntegrationHandler::remove_bot_account(RequestContext& c, std::int64_t bot) {
  store_.integrations().remove_bot(bot);
  store_.accounts().delete_tokens(bot);
  c.out.disconnect.push_back(bot);
}

void IntegrationHandler::award_xp(const ServerRow& server, std::int64_t user, bool silent) {
  if (silent || store_.social().is_moments_server(server.id))
    return;
  const std::int64_t at = now();
  const auto row = store_.integrations().xp(server.id, user);
  // A user without a row is paid for the first post. The comparison is strict, so a post exactly
  // 60000 ms after the last award counts again.
  if (row && at - row->last_award_ms < kXpIntervalMs)
    return;
  store_.integrations().add_xp(server.id, user, kXpPerPost, at);
}

// The caller's own rank and XP are looked up apart from the ranking, so they are there even for
// someone below the top 50. A member who has earned nothing yet has no row and is shown 0.
Reply IntegrationHandler::on(RequestContext& c, const cm::Leaderboard& m) {
  const ServerRow s = areas().servers.member_server(c, m.server);
  const auto mine = store_.integrations().xp(s.id, c.me());
  return sm::Leaderboard{s.id, store_.integrations().xp_ranking(s.id, kLeaderboardSize),
                         store_.integrations().xp_rank(s.id, c.me()), mine ? mine->xp : 0};
}

Reply IntegrationHandler::on(RequestContext& c, const cm::Emojis& m) {
  const ServerRow s = areas().servers.member_server(c, m.server);
  return sm::Emojis{s.id, store_.integrations().emojis(s.id)};
}

Reply IntegrationHandler::on(RequestContext& c, const cm::AddEmoji& m) {
  const ServerRow s = areas().servers.member_server(c, m.server);
  areas().servers.require_right(c, s, perm::ManageServer);
  require(emoji_name(m.name), "a name is 1 to 32 letters, digits or _");
  require(!m.media.empty() && scalars(m.media) <= kMaxMediaReference,
          "a picture reference is 1 to 64 characters");
  // The kind is part of the lookup, so the name is checked among stickers or among emojis, as the
  // request asks.
  require(!store_.integrations().emoji_name_taken(s.id, m.name, m.sticker),
          m.sticker ? "this server has a sticker with that name"
                    : "this server has an emoji with that name");
  // Counted before the insert: with 199 stored the 200th is accepted, and with 200 the next is
  // refused.
  require(store_.integrations().emoji_count(s.id) < kMaxEmojis,
          "a server has at most 200 emojis and stickers");
  store_.integrations().add_emoji(s.id, m.name, m.media, m.sticker, c.me(), now());
  return sm::Ok{};
}

Reply IntegrationHandler::on(RequestContext& c, const cm::DeleteEmoji& m) {
  const ServerRow s = areas().servers.member_server(c, m.server);
  areas().servers.require_right(c, s, perm::ManageServer);
  // delete_emoji takes the id alone, so this lookup by server and id is what keeps a manager of
  // one server from deleting another server's emoji.
  require(store_.integrations().emoji(s.id, m.id).has_value(), "no such emoji");
  store_.integrations().delete_emoji(m.id);
  return sm::Ok{};
}

Reply IntegrationHandler::on(RequestContext& c, const cm::CreateWebhook& m) {
  // The request names only a channel; the server whose membership and rights are checked comes
  // from it.
  const auto [s, ch] = areas().channels.community_channel(m.channel);
  areas().servers.member_server(c, s.id);
  areas().servers.require_right(c, s, perm::ManageBots);
  require(ch.kind == wire::ChannelKind::Text, "a webhook posts into a text channel");
  const std::size_t n = scalars(m.name);
  require(n >= 1 && n <= kMaxHookName, "a webhook name is 1 to 80 characters");
  // The store gets only the hash. The token itself leaves in this one reply and can't be shown
  // again later; post_to_webhook hashes what it is given to find the match.
  const std::string token = random_token(32);
  const std::int64_t id =
      store_.integrations().add_webhook(s.id, ch.id, m.name, sha256(token), c.me(), now());
  areas().community.audit(c, s.id, "webhook.create", "#" + ch.name, m.name);
  return sm::WebhookCreated{id, token};
}

Reply IntegrationHandler::on(RequestContext& c, const cm::Webhooks& m) {
  const ServerRow s = areas().servers.member_server(c, m.server);
  areas().servers.require_right(c, s, perm::ManageBots);
  return sm::Webhooks{s.id, store_.integrations().webhooks(s.id)};
}

Reply IntegrationHandler::on(RequestContext& c, const cm::DeleteWebhook& m) {
  // Looked up before the rights check because the request carries only the webhook's id, and the
  // hook tells which server's rights apply.
  const auto hook = store_.integrations().webhook(m.id);
  require(hook.has_value(), "no such webhook");
  const ServerRow s = areas().servers.member_server(c, hook->server);
  areas().servers.require_right(c, s, perm::ManageBots);
  store_.integrations().delete_webhook(hook->id);
  areas().community.audit(c, s.id, "webhook.delete",
                          channel_label(store_.channels().channel(hook->channel)), hook->name);
  return sm::Ok{};
}

// Runs without a signed-in user and reports failure as an HTTP status. The input is checked before
// the transaction opens. A malformed id, an unusable token, a wrong token and a vanished channel
// all get the same 404, so the answer doesn't tell which it was.
Handler::HookAnswer IntegrationHandler::post_to_webhook(std::string_view id_text,
                                                        std::string_view token,
                                                        std::string_view body) {
  Handler::HookAnswer answer;
  // Moves the shared answer out, so a call must be returned at once and answer not used
  // afterwards. Failures go through here instead of require(), whose Refusal is no std::exception
  // and would pass the catch below.
  auto refuse = [&answer](unsigned status, std::string why) {
    answer.status = status;
    answer.error = std::move(why);
    return std::move(answer);
  };
  std::int64_t id = 0;
  // The whole text has to be a number: "12x" stops at the "x" and is refused, as are an empty text
  // and a value too large for 64 bits.
  const auto [end, ec] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
  if (ec != std::errc{} || end != id_text.data() + id_text.size() || token.empty() ||
      token.size() > kMaxHookToken) {
    return refuse(404, "unknown webhook");
  }
  // The last argument turns parse exceptions off; broken JSON gives a discarded value, which fails
  // the is_object() test like an array or a number does.
  const nlohmann::json json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (!json.is_object())
    return refuse(400, "the body must be a JSON object");
  const std::optional<std::string> text = text_member(json, "content", "text");
  const std::optional<std::string> name = text_member(json, "username", "name");
  if (!text || text->empty())
    return refuse(400, "a post needs its text in \"content\"");
  if (scalars(*text) > kMaxHookPost)
    return refuse(400, "a post is at most 2000 characters");
  if (name && scalars(*name) > kMaxHookName)
    return refuse(400, "a name is at most 80 characters");

  // No account is behind a webhook post, so user 0 stands in; the context is needed to collect the
  // pushes.
  Caller nobody{0, std::nullopt};
  RequestContext c(nobody, state_);
  try {
    Transaction tx(store_.db());
    const auto hook = store_.integrations().webhook_with_token(id, sha256(token));
    const auto ch = hook ? store_.channels().channel(hook->channel) : std::nullopt;
    if (!ch)
      return refuse(404, "unknown webhook");
    // An absent or empty name in the post falls back to the webhook's own.
    const wire::HookPost post{hook->id, name && !name->empty() ? *name : hook->name, *text};
    auto sealed = wire::encode(post);
    if (!sealed.ok())
      throw std::runtime_error(sealed.error().message);
    // The first epoch a member can read, so that every member's history shows it.
    const wire::ChannelCiphertext msg{
        ch->id, std::max<std::int32_t>(ch->epoch, 1), 0, {}, *sealed, "webhook"};
    const std::int64_t at = now();
    const std::int64_t message = store_.messages().add_message(msg, at, false);
    c.push_to_channel(ch->id, sm::ChannelMessage{wire::StoredMessage{message, at, msg}},
                      std::nullopt);
    tx.commit();
  } catch (const std::exception& e) {
    // The cause goes to the log only; the outside program just gets the general text.
    std::cerr << "veyra-devserver: a webhook post failed: " << e.what() << '\n';
    return refuse(500, "internal error");
  }
  // Handed over only after the commit, so a post that failed to be stored is never pushed to
  // members.
  answer.outcome = std::move(c.out);
  return answer;
}

// The bot is a member account of this server with the identity its maker's
// device made; it signs in with the returned token like anyone else.
Reply IntegrationHandler::on(RequestContext& c, const cm::CreateBot& m) {
  const ServerRow s = areas().servers.member_server(c, m.server);
  areas().servers.require_right(c, s, perm::ManageBots);
  const std::size_t n = scalars(m.name);
  require(n >= 1 && n <= kMaxBotName, "a bot name is 1 to 32 characters");
  // Throws before any row is written, as does the name check above.
  check_identity(m.identity);
  const std::string base = bot_handle_base(m.name);
  std::string handle = base;
  // Tries the plain base first, then numbers from 2: with "helper" and "helper-2" taken, the bot
  // becomes "helper-3".
  for (int i = 2; store_.accounts().user_by_handle(handle); ++i) {
    // Appended rather than "-" + to_string: g++ 12 warns (-Wrestrict) about
    // the operator+ form in a Release build.
    std::string suffix = "-";
    suffix += std::to_string(i);
    // Keeps the handle within 32 characters. As the base has at most 28, it is shortened only from
    // a five-character suffix such as "-1000" on.
    handle = base.substr(0, 32 - suffix.size()) + suffix;
  }
  // The account comes first because the profile, the bot record and the memberships below all need
  // its id.
  const std::int64_t bot = store_.accounts().create_user(handle, m.identity, std::nullopt);
  wire::Profile profile;
  // The profile keeps the name as typed, with the capitals and signs the handle lost.
  profile.username = m.name;
  store_.social().set_profile(bot, profile);
  store_.integrations().add_bot(bot, s.id, c.me(), now());
  store_.servers().add_server_member(s.id, bot);
  for (const ChannelRow& ch : store_.channels().channels_of(s.id)) {
    // The bot joins the server first and then just the text channels marked for everyone; it isn't
    // added to the others here.
    if (ch.kind == wire::ChannelKind::Text && ch.everyone)
      areas().channels.add_to_channel(c, ch, bot);
  }
  // Part of the reply, since the bot's maker needs it to sign the bot in; remove_bot_account later
  // deletes it.
  std::string token = areas().accounts.issue_token(bot);
  areas().community.audit(c, s.id, "bot.create", "@" + handle, "");
  c.push_to_server(s.id, sm::ServerChanged{s.id}, std::nullopt);
  return sm::BotCreated{bot, handle, std::move(token)};
}

Reply IntegrationHandler::on(RequestContext& c, const cm::DeleteBot& m) {
  const ServerRow s = areas().servers.member_server(c, m.server);
  areas().servers.require_right(c, s, perm::ManageBots);
  // Also refuses ordinary members, whose tokens remove_bot_account would otherwise delete.
  require(store_.integrations().bot_server(m.user) == s.id, "that user isn't a bot of this server");
  // A bot may have left the server already; its account is then still removed below.
  if (store_.servers().is_server_member(s.id, m.user))
    areas().servers.remove_member(c, s, m.user);
  remove_bot_account(c, m.user);
  areas().community.audit(c, s.id, "bot.delete", areas().community.at_handle(m.user), "");
  return sm::Ok{};
}

}  // namespace vel::devserver
