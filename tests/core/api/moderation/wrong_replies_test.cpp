// What each call of moderation, invites, integrations, the leaderboard and
// site administration answers when the server replies with another kind of
// message or refuses: one table, against scripted replies.
#include <functional>
#include <string>
#include <vector>

#include "tests/core/api/moderation/moderation_fixture.hpp"

namespace vel::api::test {
namespace {

using devserver::Script;
using WrongReplies = ModerationApi;
namespace areply = wire::admin_reply;

// Runs each call against a scripted reply that is wrong or a refusal, and compares the outcome as
// one line of text. A case in the table names the request to script, the reply, a closure that
// makes the call, and the text expected. The loop sets the script, makes the call and clears the
// script, in that order. Most calls go through error_text; admin_check goes through check_text,
// which keeps true, false and an error apart, so a check that fails with an error cannot pass for
// false. The second test does without scripts and cuts the connection instead.
std::string check_text(const vel::Result<bool>& result) {
  if (!result)
    return "error: " + result.error().text();
  return result.value() ? "true" : "false";
}

TEST_F(WrongReplies, EachCallNamesTheReplyItDidNotExpect) {
  App alice = register_user("alice");
  ASSERT_TRUE(alice);
  // The lambda gives the client lock back as soon as the identity is copied. Held any longer, it
  // would stall the table below, since join_invite for one waits for that lock.
  const wire::PublicIdentity before = [&] {
    auto client = run(alice->client()->lock());
    return client->device.public_identity();
  }();

  struct Case {
    const char* request;
    Script reply;
    // A closure, so that building the table sends nothing; the call is made only once its reply
    // has been scripted. It captures alice by reference, which holds because the table does not
    // outlive her.
    std::function<std::string()> make;
    std::string expected;
  };
  // Two stand-by replies, so that each call can be given one it does not expect: bans, which
  // returns a list, gets Ok, while kick, which returns nothing, gets FriendsChanged.
  const Script ok_reply = Script::answer(sm::Ok{});
  const Script other = Script::answer(sm::FriendsChanged{});
  // The calls word the same failure in three ways, and the table pins which call uses which: the
  // bare text, the text with the kind of reply, or a colon followed by the reply written out. In
  // the last form fields are shown too, as in "Bans { server: 5, bans: [] }".
  const std::string a = "unexpected reply";
  const std::string b = "unexpected reply Ok";
  const std::string c_ok = "unexpected reply: Ok";
  const std::string c_other = "unexpected reply: FriendsChanged";
  // Wraps the answer in the right kind of message, so that only the inner answer can be wrong.
  // That is what tells form A from form B in the administration cases.
  const auto admin = [](wire::AdminReply reply) {
    return Script::answer(sm::Admin{reply});
  };
  // A request name can stand for several calls: create_invite and create_limited_invite both send
  // CreateInvite, and the administration calls all go out as Admin. The name chooses which reply
  // is scripted, the closure which call is tested.
  const std::vector<Case> cases = {
      // moderation
      {"Kick", other, [&] { return error_text(run(kick(alice, 1, 2))); }, c_other},
      {"Kick", Script::answer(sm::Bans{5, {}}), [&] { return error_text(run(kick(alice, 1, 2))); },
       "unexpected reply: Bans { server: 5, bans: [] }"},
      {"Ban", other, [&] { return error_text(run(ban(alice, 1, 2, "r"))); }, c_other},
      {"Unban", other, [&] { return error_text(run(unban(alice, 1, 2))); }, c_other},
      {"Timeout", other, [&] { return error_text(run(timeout_member(alice, 1, 2, 5))); }, c_other},
      {"Bans", ok_reply, [&] { return error_text(run(bans(alice, 1))); }, b},
      {"AuditLog", ok_reply, [&] { return error_text(run(audit_log(alice, 1, std::nullopt))); }, b},
      // invites and the directory
      {"CreateInvite", ok_reply, [&] { return error_text(run(create_invite(alice, 1, false))); },
       b},
      {"CreateInvite", ok_reply,
       [&] { return error_text(run(create_limited_invite(alice, 1, 2, 3))); }, b},
      {"Invites", ok_reply, [&] { return error_text(run(invites(alice, 1))); }, b},
      {"DeleteInvite", Script::answer(sm::Invite{"x"}),
       [&] { return error_text(run(delete_invite(alice, "x"))); },
       R"(unexpected reply: Invite { code: "x" })"},
      {"JoinInvite", ok_reply, [&] { return error_text(run(join_invite(alice, "x"))); }, c_ok},
      {"JoinInvite", Script::error("no such invite"),
       [&] { return error_text(run(join_invite(alice, "x"))); }, "server: no such invite"},
      {"JoinPublic", ok_reply, [&] { return error_text(run(join_public(alice, 1))); }, b},
      {"SetListing", other, [&] { return error_text(run(set_listing(alice, 1, true, ""))); },
       c_other},
      {"Directory", ok_reply, [&] { return error_text(run(directory(alice, ""))); }, b},
      // emojis, webhooks and bots
      {"Emojis", ok_reply, [&] { return error_text(run(emojis(alice, 1))); }, a},
      {"AddEmoji", other, [&] { return error_text(run(add_emoji(alice, 1, "n", "m", false))); },
       c_other},
      {"DeleteEmoji", other, [&] { return error_text(run(delete_emoji(alice, 1, 2))); }, c_other},
      {"Webhooks", ok_reply, [&] { return error_text(run(webhooks(alice, 1))); }, b},
      {"CreateWebhook", ok_reply, [&] { return error_text(run(create_webhook(alice, 1, "n"))); },
       b},
      {"DeleteWebhook", Script::error("nope"),
       [&] { return error_text(run(delete_webhook(alice, 1))); }, "server: nope"},
      {"DeleteWebhook", other, [&] { return error_text(run(delete_webhook(alice, 1))); }, c_other},
      {"CreateBot", ok_reply, [&] { return error_text(run(create_bot(alice, 1, "n"))); }, c_ok},
      {"DeleteBot", Script::error("nope"), [&] { return error_text(run(delete_bot(alice, 1, 2))); },
       "server: nope"},
      {"DeleteBot", other, [&] { return error_text(run(delete_bot(alice, 1, 2))); }, c_other},
      // the leaderboard
      {"Leaderboard", ok_reply, [&] { return error_text(run(leaderboard(alice, 1))); }, b},
      // site administration: a reply of another kind is form B, an answer of
      // another kind form A; bans and checks take any answer
      {"Admin", ok_reply, [&] { return error_text(run(admin_overview(alice))); }, b},
      {"Admin", admin(areply::Users{}), [&] { return error_text(run(admin_overview(alice))); }, a},
      {"Admin", admin(areply::Done{}), [&] { return error_text(run(admin_users(alice, "", 0))); },
       a},
      {"Admin", admin(areply::Users{}), [&] { return error_text(run(admin_servers(alice, ""))); },
       a},
      {"Admin", ok_reply, [&] { return error_text(run(admin_servers(alice, ""))); }, b},
      {"Admin", admin(areply::Overview{}), [&] { return error_text(run(admin_ban(alice, 2, ""))); },
       "(success)"},
      {"Admin", admin(areply::Servers{}), [&] { return error_text(run(admin_unban(alice, 2))); },
       "(success)"},
      {"Admin", ok_reply, [&] { return error_text(run(admin_unban(alice, 2))); }, b},
      {"Admin", Script::error("nope"), [&] { return error_text(run(admin_ban(alice, 2, ""))); },
       "server: nope"},
      {"Admin", admin(areply::Done{}), [&] { return check_text(run(admin_check(alice))); }, "true"},
      {"Admin", admin(areply::Users{}), [&] { return check_text(run(admin_check(alice))); },
       "true"},
      {"Admin", Script::error("nope"), [&] { return check_text(run(admin_check(alice))); },
       "false"},
      {"Admin", ok_reply, [&] { return check_text(run(admin_check(alice))); }, "false"},
  };
  for (const Case& c : cases) {
    server_.script(c.request, c.reply);
    EXPECT_EQ(c.make(), c.expected) << "a scripted " << c.request << ", expected " << c.expected;
    // Many rows share a request name, so a script left behind could answer a later row in place of
    // its own.
    server_.clear_scripts();
  }

  // The failed bot left the user's own device as it was.
  auto client = run(alice->client()->lock());
  // The lock is held from here to the end of the test, so a call that needs the client must not be
  // added after it.
  EXPECT_EQ(client->device.public_identity(), before);
}

// With the connection gone, the check is false and the other calls fail at
// once with the connection's error.
TEST_F(WrongReplies, WithoutAConnectionTheCheckIsFalse) {
  App alice = register_user("alice");
  ASSERT_TRUE(alice);
  // Listening starts before the connection is dropped, so that the event cannot be missed.
  auto events = listen(alice);
  ASSERT_EQ(server_.drop_connections(alice->user_id()), 1u);
  // Waits until the client itself has noticed the loss. Without this the calls below could still
  // start on a connection that looks open, and end with another error.
  ASSERT_TRUE(events->wait_for<ui::Disconnected>());
  EXPECT_EQ(check_text(run(admin_check(alice))), "false");
  EXPECT_EQ(error_text(run(admin_overview(alice))), "connection: disconnected");
}

}  // namespace
}  // namespace vel::api::test
