// Emojis, webhooks and bots against the development server, and the
// leaderboard with its level curve.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/api/channel_messages.hpp"
#include "core/crypto/encoding.hpp"
#include "core/session/convert.hpp"
#include "tests/core/api/moderation/moderation_fixture.hpp"

namespace vel::api::test {
namespace {

using devserver::Script;

// Drives the emoji, webhook, bot and leaderboard calls as registered users, and checks both what
// the calls return and what the server was sent. Answers that the development server would not
// give by itself are scripted on server_ before the call. The bot test uses own_identity, which
// reads the device's identity under the client lock and releases the lock on return, to show that
// making bots leaves the user's identity alone. The level curve is tested without a server, and
// the leaderboard test then takes its expected levels from the same level_for_xp.
wire::PublicIdentity own_identity(const App& app) {
  auto client = run(app->client()->lock());
  return client->device.public_identity();
}

TEST_F(ModerationApi, EmojisAreAddedListedAndDeleted) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  const Room r = room(alice, {bob});

  EXPECT_TRUE(ok(run(emojis(bob, r.server))).empty());
  ok(run(add_emoji(alice, r.server, "wave", "media:11", false)));
  ok(run(add_emoji(alice, r.server, "party", "media:12", true)));
  std::vector<UiEmoji> listed = ok(run(emojis(bob, r.server)));
  ASSERT_EQ(listed.size(), 2u);
  // The server chooses the ids, so both sides are built with id 0 and only the name, the media and
  // the sticker flag are compared. The entries must come in the order they were added.
  EXPECT_EQ((UiEmoji{0, listed[0].name, listed[0].media, listed[0].sticker}),
            (UiEmoji{0, "wave", "media:11", false}));
  EXPECT_EQ((UiEmoji{0, listed[1].name, listed[1].media, listed[1].sticker}),
            (UiEmoji{0, "party", "media:12", true}));

  ok(run(delete_emoji(alice, r.server, listed[0].id)));
  listed = ok(run(emojis(bob, r.server)));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "party");

  // Empty texts are the server's to refuse; the request carries them as given.
  EXPECT_EQ(error_text(run(add_emoji(alice, r.server, "", "", false))).rfind("server: ", 0), 0u);
  // Read before bob's attempt below, because back() takes the newest AddEmoji whoever sent it.
  const cm::AddEmoji last = requests<cm::AddEmoji>().back();
  EXPECT_EQ(last.name, "");
  EXPECT_EQ(last.media, "");
  // A search with rfind from position 0 can match only at the very start, so a result of 0 means
  // that the text begins with "server: " whatever follows. Bob is a member but not the owner, and
  // is refused.
  EXPECT_EQ(
      error_text(run(add_emoji(bob, r.server, "mine", "media:1", false))).rfind("server: ", 0), 0u);
}

TEST_F(ModerationApi, WebhooksAreCreatedListedAndDeleted) {
  App alice = register_user("alice");
  ASSERT_TRUE(alice);
  const Room r = room(alice, {});

  EXPECT_TRUE(ok(run(webhooks(alice, r.server))).empty());
  const UiNewWebhook hook = ok(run(create_webhook(alice, r.channel, "CI")));
  EXPECT_FALSE(hook.token.empty());
  EXPECT_EQ(ok(run(webhooks(alice, r.server))),
            (std::vector<UiWebhook>{{hook.id, r.channel, "CI"}}));

  ok(run(delete_webhook(alice, hook.id)));
  EXPECT_TRUE(ok(run(webhooks(alice, r.server))).empty());
  // Deleting the same hook twice is an error from the server, not a silent success.
  EXPECT_EQ(error_text(run(delete_webhook(alice, hook.id))), "server: no such webhook");
}

TEST_F(ModerationApi, EachBotGetsADeviceOfItsOwnInItsCredential) {
  App alice = register_user("alice");
  ASSERT_TRUE(alice);
  const Room r = room(alice, {});
  const wire::PublicIdentity mine = own_identity(alice);

  // Both bots get the same name on purpose: their users, handles and tokens must differ all the
  // same.
  const UiNewBot first = ok(run(create_bot(alice, r.server, "Helper")));
  const UiNewBot second = ok(run(create_bot(alice, r.server, "Helper")));
  EXPECT_NE(first.user, second.user);
  EXPECT_NE(first.handle, second.handle);
  for (const UiNewBot* bot : {&first, &second}) {
    ASSERT_EQ(bot->token.rfind("ovbot1.", 0), 0u);
    // Position 7 is just past the seven characters of "ovbot1.". Finding nothing from there on
    // means that the rest is letters, digits, '-' and '_' alone, with no '=' padding and no second
    // dot.
    EXPECT_EQ(bot->token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                           "0123456789-_",
                                           7),
              std::string::npos);
  }
  EXPECT_NE(first.token, second.token);

  // Two new identities were registered, neither of them the user's own,
  // which stays as it was.
  const auto sent = requests<cm::CreateBot>();
  ASSERT_EQ(sent.size(), 2u);
  // Compares the identities as they were sent, so a bot made with the user's own identity or with
  // that of the other bot fails here.
  EXPECT_NE(sent[0].identity, sent[1].identity);
  EXPECT_NE(sent[0].identity, mine);
  EXPECT_NE(sent[1].identity, mine);
  EXPECT_EQ(own_identity(alice), mine);

  ok(run(delete_bot(alice, r.server, first.user)));
  EXPECT_EQ(error_text(run(delete_bot(alice, r.server, first.user))).rfind("server: ", 0), 0u);

  // The credential carries the server's token, which the result does not
  // show on its own.
  server_.script<cm::CreateBot>(Script::answer(sm::BotCreated{7, "scripted", "server-token-xyz"}));
  const UiNewBot scripted = ok(run(create_bot(alice, r.server, "Other")));
  EXPECT_EQ(scripted.user, 7);
  EXPECT_EQ(scripted.handle, "scripted");
  // The prefix is cut off before decoding, since its dot is not a base64url character. The decoded
  // bytes are then searched for the token, not compared whole, which leaves the rest of the layout
  // open.
  const auto decoded = crypto::base64url_decode(std::string_view(scripted.token).substr(7));
  ASSERT_TRUE(decoded.has_value());
  const std::string inside(decoded->begin(), decoded->end());
  EXPECT_NE(inside.find("server-token-xyz"), std::string::npos);
}

TEST(LevelCurve, GivesLevelProgressAndCost) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t xp;
    LevelProgress expected;
  };
  // The figures fit a cost of 5n² + 50n + 100 points to leave level n: 100, 155, 220, 295, 380. So
  // 1000 points pay for four levels, 100 + 155 + 220 + 295 = 770, and leave 230 of the 380 for the
  // next. The pairs such as 99 and 100 sit on both sides of a threshold. Negative points count as
  // zero, and the largest value must come through without overflow.
  const std::vector<Case> cases = {
      {0, {0, 0, 100}},
      {99, {0, 99, 100}},
      {100, {1, 0, 155}},
      {254, {1, 154, 155}},
      {255, {2, 0, 220}},
      {474, {2, 219, 220}},
      {475, {3, 0, 295}},
      {1000, {4, 230, 380}},
      {4675, {10, 0, 1100}},
      {-5, {0, 0, 100}},
      {std::numeric_limits<std::int64_t>::min(), {0, 0, 100}},
      {kMax, {1'768'802, 14'169'273'552, 15'643'391'016'220}},
  };
  for (const Case& c : cases) {
    const LevelProgress got = level_for_xp(c.xp);
    EXPECT_EQ(got, c.expected) << c.xp << " gives " << got.level << ", " << got.level_xp << ", "
                               << got.level_cost;
    // The session code has a level function of its own, and the two must agree on every row.
    EXPECT_EQ(got.level, session::xp_level(c.xp)) << c.xp;
  }
}

TEST_F(ModerationApi, LeaderboardAddsLevels) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  const Room r = room(alice, {bob});
  ok(run(send_channel(alice, r.channel, "hello")));

  const UiLeaderboard board = ok(run(leaderboard(alice, r.server)));
  // Only alice has sent a message, so bob, who has no points, is not listed at all.
  ASSERT_EQ(board.entries.size(), 1u);
  const UiXpEntry& top = board.entries[0];
  EXPECT_EQ(top.user, alice->user_id());
  EXPECT_EQ(top.handle, "alice");
  EXPECT_GT(top.xp, 0);
  EXPECT_EQ(board.my_rank, std::optional<std::uint32_t>(1));
  EXPECT_EQ(board.my_xp, top.xp);
  const LevelProgress progress = level_for_xp(top.xp);
  EXPECT_EQ(top.level, progress.level);
  // The board repeats the caller's own progress beside the entries; alice is both the caller and
  // the first entry, so the two must match.
  EXPECT_EQ((LevelProgress{board.level, board.level_xp, board.level_cost}), progress);

  // Bob has no points and no rank.
  const UiLeaderboard his = ok(run(leaderboard(bob, r.server)));
  EXPECT_EQ(his.my_rank, std::nullopt);
  EXPECT_EQ((LevelProgress{his.level, his.level_xp, his.level_cost}), (LevelProgress{0, 0, 100}));

  // Figures no real server sends: negative points, no rank, entries in the
  // server's order.
  server_.script<cm::Leaderboard>(Script::answer(sm::Leaderboard{
      99,
      {wire::XpEntry{1, "a", 475}, wire::XpEntry{2, "b", 474}, wire::XpEntry{3, "c", -1}},
      std::nullopt,
      -5}));
  const UiLeaderboard odd = ok(run(leaderboard(alice, r.server)));
  // Levels are worked out for each entry: 475 points give 3, 474 give 2 and -1 gives 0. The
  // caller's -5 points are kept as sent, while the progress made from them is that of zero points:
  // 0, 0, 100.
  EXPECT_EQ(
      odd,
      (UiLeaderboard{
          {{1, "a", 475, 3}, {2, "b", 474, 2}, {3, "c", -1, 0}}, std::nullopt, -5, 0, 0, 100}));
}

}  // namespace
}  // namespace vel::api::test
