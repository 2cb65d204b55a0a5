// Moderation, the audit log, invites and the public directory against the
// development server, and the conversion of answers the server could send.
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "tests/core/api/moderation/moderation_fixture.hpp"

namespace vel::api::test {
namespace {

using devserver::Script;

TEST_F(ModerationApi, ModeratesMembersAndReadsTheLogPageByPage) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  App carol = register_user("carol");
  ASSERT_TRUE(alice && bob && carol);
  const Room r = room(alice, {bob, carol});
  const std::int64_t b = bob->user_id();
  const std::int64_t c = carol->user_id();

  // A member without the rights gets the server's refusal, unchanged.
  EXPECT_EQ(error_text(run(kick(bob, r.server, c))).rfind("server: ", 0), 0u);

  // Zero seconds and an empty reason go to the server as they are.
  ok(run(timeout_member(alice, r.server, b, 0)));
  ok(run(timeout_member(alice, r.server, b, 60)));
  ok(run(ban(alice, r.server, c, "")));
  ok(run(ban(alice, r.server, b, "spam")));
  const auto timeouts = requests<cm::Timeout>(alice->user_id());
  ASSERT_EQ(timeouts.size(), 2u);
  EXPECT_EQ(timeouts[0].seconds, 0u);
  EXPECT_EQ(timeouts[1].seconds, 60u);
  EXPECT_EQ(requests<cm::Ban>().front().reason, "");

  std::vector<UiBan> banned = ok(run(bans(alice, r.server)));
  ASSERT_EQ(banned.size(), 2u);
  for (const UiBan& ban : banned) {
    EXPECT_EQ(ban.handle, ban.user == b ? "bob" : "carol");
    EXPECT_EQ(ban.reason, ban.user == b ? "spam" : "");
    EXPECT_GT(ban.at_ms, 0);
  }

  ok(run(unban(alice, r.server, c)));
  EXPECT_EQ(users_of(ok(run(bans(alice, r.server)))), std::vector<std::int64_t>{b});
  EXPECT_EQ(error_text(run(unban(alice, r.server, c))),
            "server: that user isn't banned from this server");

  // Carol comes back and is removed again.
  join(r, carol);
  ok(run(kick(alice, r.server, c)));

  const std::vector<UiAuditEntry> newest = ok(run(audit_log(alice, r.server, std::nullopt)));
  const std::vector<std::string> done = actions(newest);
  for (const char* action : {"member.timeout", "member.ban", "member.unban", "member.kick"})
    EXPECT_TRUE(contains(done, action)) << action;
  for (const UiAuditEntry& e : newest)
    EXPECT_EQ(e.actor_handle, "alice") << e.action;

  // The next page is asked for with the caller's `before`, unchanged.
  ok(run(audit_log(alice, r.server, newest.back().id)));
  const auto pages = requests<cm::AuditLog>();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].before, std::nullopt);
  EXPECT_EQ(pages[1].before, newest.back().id);
}

TEST_F(ModerationApi, InvitesJoinAndTheDirectory) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  App carol = register_user("carol");
  ASSERT_TRUE(alice && bob && carol);
  const Room r = room(alice, {});

  EXPECT_EQ(ok(run(create_invite(alice, r.server, false))), r.invite);
  const std::string reset = ok(run(create_invite(alice, r.server, true)));
  EXPECT_NE(reset, r.invite);
  const std::string limited = ok(run(create_limited_invite(alice, r.server, 3, 3600)));
  ok(run(create_limited_invite(alice, r.server, 0, 0)));
  struct Sent {
    bool fresh;
    std::uint32_t max_uses;
    std::uint32_t expires_secs;
  };
  const std::vector<Sent> sent = {{false, 0, 0}, {true, 0, 0}, {false, 3, 3600}, {false, 0, 0}};
  const auto creates = requests<cm::CreateInvite>(alice->user_id());
  ASSERT_EQ(creates.size(), sent.size() + 1);  // the room's own invite first
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(creates[i + 1].fresh, sent[i].fresh) << i;
    EXPECT_EQ(creates[i + 1].max_uses, sent[i].max_uses) << i;
    EXPECT_EQ(creates[i + 1].expires_secs, sent[i].expires_secs) << i;
  }

  // The permanent code is listed with the limited one, as the server sends it.
  const std::vector<UiInvite> listed = ok(run(invites(alice, r.server)));
  bool saw_permanent = false;
  bool saw_limited = false;
  for (const UiInvite& invite : listed) {
    if (invite.code == reset) {
      saw_permanent = invite.permanent;
    } else if (invite.code == limited) {
      saw_limited = !invite.permanent && invite.max_uses == 3 && invite.uses == 0 &&
                    invite.expires_at_ms.has_value() && invite.created_by == alice->user_id();
    }
  }
  EXPECT_TRUE(saw_permanent);
  EXPECT_TRUE(saw_limited);

  EXPECT_EQ(ok(run(join_invite(bob, limited))), r.server);
  ok(run(delete_invite(alice, limited)));
  EXPECT_EQ(error_text(run(join_invite(carol, limited))).rfind("server: ", 0), 0u);

  ok(run(set_listing(alice, r.server, true, "A friendly guild")));
  const std::vector<UiDirectoryEntry> found = ok(run(directory(carol, "Guild")));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, r.server);
  EXPECT_EQ(found[0].name, "Guild");
  EXPECT_EQ(found[0].description, "A friendly guild");
  EXPECT_EQ(found[0].members, 2u);
  EXPECT_FALSE(found[0].joined);
  EXPECT_TRUE(ok(run(directory(bob, "Guild"))).at(0).joined);

  EXPECT_EQ(ok(run(join_public(carol, r.server))), r.server);
  ok(run(set_listing(alice, r.server, false, "")));
  EXPECT_TRUE(ok(run(directory(carol, "Guild"))).empty());
}

TEST_F(ModerationApi, JoinInviteWaitsForTheClientLock) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  const Room r = room(alice, {});

  auto held = run(bob->client()->lock());
  auto joining = std::async(std::launch::async, [&] { return run(join_invite(bob, r.invite)); });
  // A round trip on bob's connection that needs no lock; the join has sent
  // nothing meanwhile.
  ok(run(directory(bob, "")));
  EXPECT_TRUE(requests<cm::JoinInvite>(bob->user_id()).empty());
  held.unlock();
  ASSERT_EQ(joining.wait_for(kWait), std::future_status::ready);
  EXPECT_EQ(ok(joining.get()), r.server);
}

// Answers the server may send, converted value for value and in their order:
// optional fields absent, a list for another server, ids not in order.
TEST_F(ModerationApi, ConvertsAnswersAsTheServerSendsThem) {
  App alice = register_user("alice");
  ASSERT_TRUE(alice);

  server_.script<cm::Bans>(Script::answer(sm::Bans{
      99,
      {wire::BanInfo{4, "dan", "spam", std::nullopt, 10}, wire::BanInfo{3, "eve", "", 7, 20}}}));
  EXPECT_EQ(ok(run(bans(alice, 1))),
            (std::vector<UiBan>{{4, "dan", "spam", 10}, {3, "eve", "", 20}}));

  server_.script<cm::AuditLog>(Script::answer(
      sm::AuditLog{99,
                   {wire::AuditEntry{5, std::nullopt, "", "server.update", "Guild", "", 30},
                    wire::AuditEntry{9, 2, "bob", "member.kick", "@eve", "", 40}}}));
  EXPECT_EQ(ok(run(audit_log(alice, 1, 8))),
            (std::vector<UiAuditEntry>{{5, "", "server.update", "Guild", "", 30},
                                       {9, "bob", "member.kick", "@eve", "", 40}}));

  server_.script<cm::Invites>(
      Script::answer(sm::Invites{99, {wire::InviteInfo{"abc", 1, 0, std::nullopt, 2, false}}}));
  EXPECT_EQ(ok(run(invites(alice, 1))),
            (std::vector<UiInvite>{{"abc", 1, 0, std::nullopt, 2, false}}));

  server_.script<cm::Bans>(Script::answer(sm::Bans{1, {}}));
  EXPECT_TRUE(ok(run(bans(alice, 1))).empty());

  // The joined server is the one the server names.
  server_.script<cm::JoinPublic>(Script::answer(sm::Joined{42}));
  EXPECT_EQ(ok(run(join_public(alice, 7))), 42);
}

}  // namespace
}  // namespace vel::api::test
