// Communities over the wire: servers, channels and their overrides, roles,
// members, moderation with the audit log, invites, the directory, webhooks,
// bots and XP; and that every right is checked by the server.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/wire/codec.hpp"
#include "core/wire/hook_post.hpp"
#include "tests/devserver/fixture.hpp"

namespace vel::devserver::testing {
namespace {

// Starting time of the test clock in milliseconds. It is fixed so that expiry times can be
// compared exactly: an invite for 3600 seconds made before the clock moves must show kStart + 3600
// * 1000.
constexpr std::int64_t kStart = 1'700'000'000'000;
// Permission bit for posting. It serves both as a role's right and as the allow or deny mask of a
// channel override.
constexpr std::uint64_t kSend = 64;

// The lambda holds its own reference to the counter, so the clock stays valid for as long as the
// options or a copy of them live. Each call loads the counter again, so a later advance() is seen
// at once, and the atomic keeps that free of a data race if the reader is on another thread.
ServerOptions with_clock(const std::shared_ptr<std::atomic<std::int64_t>>& now) {
  ServerOptions options;
  options.clock = [now] {
    return now->load();
  };
  return options;
}

// Runs a server whose time is a counter owned by the test, and gives the tests short forms of the
// requests they repeat. GoogleTest builds a new fixture for each TEST_F, so the clock starts at
// kStart again every time. The helpers speak through a user's own socket, so each answer is what
// that user is allowed to see or do. Setup goes through the same requests as the checks, which
// means it can leave audit entries that a test must count when it compares the log.
class CommunityTest : public DevserverTest {
 protected:
  // The counter has to exist before the base class is built, because the base takes the options
  // that read it. Bases are initialised before members, so now_ can't supply it, and this
  // constructor makes it and delegates.
  CommunityTest() : CommunityTest(std::make_shared<std::atomic<std::int64_t>>(kStart)) {}
  // The base copies from `now` first and the member moves it afterwards. Base initialisation comes
  // first whatever order is written, so the move can't empty the pointer too early.
  explicit CommunityTest(std::shared_ptr<std::atomic<std::int64_t>> now)
      : DevserverTest(with_clock(now)), now_(std::move(now)) {}

  // Moves the server's time without sleeping. Tests step exactly onto a limit to pin down what
  // happens in that very millisecond.
  void advance(std::int64_t ms) { now_->fetch_add(ms); }

  // Sends under key epoch 1, the epoch that keyed_channel() uploads. With `silent` set it stands
  // for things such as reactions, which the server holds to different rules: slow mode and the
  // Send right don't stop them, a time-out does.
  static void post(User& u, std::int64_t channel, const std::string& text, bool silent = false) {
    u.ws->request_as<sm::Ok>(cm::SendChannel{sealed(channel, 1, u.id, text), silent});
  }
  // The counterpart of post() for a message that must be refused. It returns the server's error
  // text, so a test can tell a time-out from slow mode or a missing right.
  static std::string post_error(User& u, std::int64_t channel, bool silent = false) {
    return u.ws->request_error(cm::SendChannel{sealed(channel, 1, u.id, "x"), silent});
  }
  // Fetches the server as this user sees it, with their own permissions and only the channels
  // visible to them. It throws when the server isn't in their list, so a lost membership ends the
  // test with a clear message instead of comparing an empty summary.
  static wire::ServerSummary summary(User& u, std::int64_t server) {
    for (auto& s : u.ws->request_as<sm::Servers>(cm::MyServers{}).servers) {
      if (s.id == server)
        return s;
    }
    throw std::runtime_error(u.handle + " is not in server " + std::to_string(server));
  }
  // Searches the user's own summary, so it throws both for someone outside the server and for a
  // member who can't see the channel.
  static wire::ChannelSummary channel_of(User& u, std::int64_t server, std::int64_t channel) {
    for (auto& ch : summary(u, server).channels) {
      if (ch.id == channel)
        return ch;
    }
    throw std::runtime_error(u.handle + " doesn't see channel " + std::to_string(channel));
  }
  // Finds the role by its flag, not by its name, since tests need its id to change its bits or to
  // set overrides for it.
  static std::int64_t default_role(User& owner, std::int64_t server) {
    for (const auto& r : summary(owner, server).roles) {
      if (r.is_default)
        return r.id;
    }
    throw std::runtime_error("no default role");
  }
  // A text channel with its first key epoch, as a client makes it.
  static std::int64_t keyed_channel(User& owner, std::int64_t server, const std::string& name,
                                    bool everyone, bool announcement = false) {
    const std::int64_t ch =
        owner.ws
            ->request_as<sm::ChannelCreated>(cm::CreateChannel{
                server, name, true, wire::ChannelKind::Text, everyone, announcement, false, false})
            .channel;
    // The owner wraps the first key for themselves only. Another member's copy needs a further
    // upload, as the private channel test does for bob.
    owner.ws->request_as<sm::Ok>(cm::UploadChannelKeys{ch, {wrapped(ch, 1, owner.id, owner.id)}});
    return ch;
  }
  // Creates a role with these bits and assigns it. Zero bits gives a role without rights of its
  // own, which is useful as the target of an override. The two requests leave two audit entries,
  // role.create and then member.roles.
  static std::int64_t give_role(User& owner, std::int64_t server, User& to, std::uint64_t bits) {
    const std::int64_t role =
        owner.ws->request_as<sm::RoleCreated>(cm::CreateRole{server, "Mods", 0x3498DB, bits}).role;
    owner.ws->request_as<sm::Ok>(cm::SetMemberRoles{server, to.id, {role}});
    return role;
  }
  // Lists the log's action names, newest first. The user needs the right to view the log. `before`
  // is exclusive: given the id of entry 6 out of 0 to 8, only entries 7 and 8 come back.
  static std::vector<std::string> actions(User& u, std::int64_t server,
                                          std::optional<std::int64_t> before = std::nullopt) {
    std::vector<std::string> out;
    for (const auto& e : u.ws->request_as<sm::AuditLog>(cm::AuditLog{server, before}).entries)
      out.push_back(e.action);
    return out;
  }

  // Shared with the server's clock function, so adding to it here changes what the server reads.
  std::shared_ptr<std::atomic<std::int64_t>> now_;
};

// ---------------------------------------------------------------- invites

using Invites = CommunityTest;

TEST_F(Invites, LimitedCodesCountTheirUsesAndExpire) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  User carol = sign_up("carol");
  const Community c = make_community(alice);

  // The last two values are the number of uses and the lifetime in seconds, with 0 for no limit.
  // This code is good for one person.
  const auto once = alice.ws->request_as<sm::Invite>(cm::CreateInvite{c.server, false, 1, 0}).code;
  const auto hour =
      alice.ws->request_as<sm::Invite>(cm::CreateInvite{c.server, false, 0, 3600}).code;
  // No limit of either kind asks for the server's standing join link, so asking again must return
  // the same code and not a second one.
  const auto link = alice.ws->request_as<sm::Invite>(cm::CreateInvite{c.server, false, 0, 0}).code;
  EXPECT_EQ(alice.ws->request_as<sm::Invite>(cm::CreateInvite{c.server, false, 0, 0}).code, link);

  // Bob spends the only use, so carol's attempt fails on the count and not on an unknown code.
  EXPECT_EQ(bob.ws->request_as<sm::Joined>(cm::JoinInvite{once}).server, c.server);
  EXPECT_EQ(carol.ws->request_error(cm::JoinInvite{once}), "that invite has been used up");
  // The used-up code is no longer listed; the join link comes first.
  const auto listed = alice.ws->request_as<sm::Invites>(cm::Invites{c.server}).invites;
  // The link was made after the hour code and still comes first. The hour code expires at kStart +
  // 3,600,000, because the clock hasn't moved yet.
  EXPECT_EQ(listed,
            (std::vector<wire::InviteInfo>{{link, 0, 0, std::nullopt, alice.id, true},
                                           {hour, 0, 0, kStart + 3600 * 1000, alice.id, false}}));

  // Steps exactly onto the expiry time. The code must already be refused in that millisecond, not
  // only in the one after it.
  advance(3600 * 1000);
  EXPECT_EQ(carol.ws->request_error(cm::JoinInvite{hour}), "that invite has expired");

  // A fresh join link replaces the old one.
  const auto fresh = alice.ws->request_as<sm::Invite>(cm::CreateInvite{c.server, true, 0, 0}).code;
  // The reset must give a different code, and the old link must stop working at once, or a leaked
  // link could not be withdrawn.
  EXPECT_NE(fresh, link);
  EXPECT_EQ(carol.ws->request_error(cm::JoinInvite{link}), "that invite code isn't valid");
  carol.ws->request_as<sm::Joined>(cm::JoinInvite{fresh});
  // Carol's join is counted even though the link has no limit. Index 0 is the link because it is
  // listed first.
  EXPECT_EQ(alice.ws->request_as<sm::Invites>(cm::Invites{c.server}).invites[0].uses, 1u);

  // Members delete the codes they made; managers any code.
  const auto bobs = bob.ws->request_as<sm::Invite>(cm::CreateInvite{c.server, false, 5, 0}).code;
  EXPECT_EQ(bob.ws->request_error(cm::DeleteInvite{fresh}), "you can only delete invites you made");
  bob.ws->request_as<sm::Ok>(cm::DeleteInvite{bobs});
  EXPECT_EQ(carol.ws->request_error(cm::JoinInvite{bobs}), "that invite code isn't valid");

  // Newest first. Creating limited codes, resetting and deleting are logged; fetching the join
  // link, joining and refused requests are not. That is why the three codes alice first asked for
  // leave only two entries. The channel.create entry comes from make_community().
  EXPECT_EQ(actions(alice, c.server),
            (std::vector<std::string>{"invite.delete", "invite.create", "invite.reset",
                                      "invite.create", "invite.create", "channel.create"}));
}

using Directory = CommunityTest;

TEST_F(Directory, ListedServersAreFoundByLiteralSearchAndJoined) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  // Listing is a separate request, so a server made with `listed` false has never been in the
  // directory, and its description is not sent.
  auto make = [&](const std::string& name, bool listed, const std::string& description) {
    const std::int64_t s = alice.ws->request_as<sm::ServerCreated>(cm::CreateServer{name}).server;
    if (listed)
      alice.ws->request_as<sm::Ok>(cm::SetListing{s, true, description});
    return s;
  };
  const std::int64_t cats = make("Cats 100%", true, "All about cats");
  const std::int64_t dogs = make("Dogs_and_more", true, "Woof");
  const std::int64_t hidden = make("Cats in private", false, "");

  // Searches as bob, who is in none of these servers at first, and keeps the ids in the order the
  // server returned them.
  auto found = [&](const std::string& query) {
    std::vector<std::int64_t> ids;
    for (const auto& e : bob.ws->request_as<sm::Directory>(cm::Directory{query}).servers)
      ids.push_back(e.id);
    return ids;
  };
  // An empty query returns every listed server. The next two show that spaces around the query and
  // letter case don't matter, and that descriptions are searched too: "woof" occurs only in the
  // one for dogs.
  EXPECT_EQ(found(""), (std::vector<std::int64_t>{cats, dogs}));
  EXPECT_EQ(found("  CATS "), (std::vector<std::int64_t>{cats}));
  EXPECT_EQ(found("woof"), (std::vector<std::int64_t>{dogs}));
  // The query's characters match only themselves: no wildcards, no SQL.
  EXPECT_EQ(found("%"), (std::vector<std::int64_t>{cats}));
  EXPECT_EQ(found("_"), (std::vector<std::int64_t>{dogs}));
  EXPECT_EQ(found("s_a"), (std::vector<std::int64_t>{dogs}));
  // As a LIKE pattern this would match "Cats 100%", so an empty result shows that the percent sign
  // was taken literally.
  EXPECT_TRUE(found("c%s").empty());
  EXPECT_TRUE(found("' OR 1=1 --").empty());
  // One character over the limit. The query is refused, not cut short.
  EXPECT_EQ(bob.ws->request_error(cm::Directory{std::string(101, 'a')}),
            "a search is at most 100 characters");

  EXPECT_EQ(bob.ws->request_as<sm::Joined>(cm::JoinPublic{cats}).server, cats);
  const auto entry = bob.ws->request_as<sm::Directory>(cm::Directory{"cats"}).servers.at(0);
  // The entry is read after bob joined, so it counts two members, alice and bob, and marks him as
  // already in.
  EXPECT_EQ(entry, (wire::DirectoryEntry{cats, "Cats 100%", "", "All about cats", 2, true}));
  // Knowing the id isn't enough: a server that was never listed can't be joined this way.
  EXPECT_EQ(bob.ws->request_error(cm::JoinPublic{hidden}),
            "that server isn't listed in the directory");

  alice.ws->request_as<sm::Ok>(cm::SetListing{dogs, false, ""});
  EXPECT_EQ(found(""), (std::vector<std::int64_t>{cats}));
  // No channel.create here, because this server was made with a bare CreateServer and not with
  // make_community().
  EXPECT_EQ(actions(alice, dogs), (std::vector<std::string>{"server.unlisted", "server.listed"}));
}

// ------------------------------------------------------------- moderation

using Moderation = CommunityTest;

TEST_F(Moderation, TimeOutsKicksAndBansAreLogged) {
  User alice = sign_up("alice");
  User mod = sign_up("mod");
  User bob = sign_up("bob");
  const Community c = make_community(alice);
  join(mod, c, alice);
  join(bob, c, alice);
  give_role(alice, c.server, mod, 32 | 256 | 512 | 1024);  // kick, ban, time out, audit log

  // A time-out stops posting, reactions included, until it ends.
  mod.ws->request_as<sm::Ok>(cm::Timeout{c.server, bob.id, 600});
  // Both kinds of message are refused. This is stricter than a missing Send right or slow mode,
  // which let silent messages through.
  EXPECT_EQ(post_error(bob, c.channel), "you are timed out in this server");
  EXPECT_EQ(post_error(bob, c.channel, true), "you are timed out in this server");
  EXPECT_EQ(summary(bob, c.server).my_timeout_until_ms, kStart + 600 * 1000);
  EXPECT_FALSE(channel_of(bob, c.server, c.channel).can_send);
  // Goes through every member, so it also catches a time-out that shows up on someone else.
  for (const auto& m : alice.ws->request_as<sm::Members>(cm::ServerMembers{c.server}).members) {
    EXPECT_EQ(m.timeout_until_ms.has_value(), m.user == bob.id) << m.handle;
  }
  // Steps exactly onto the end of the time-out, when posting must work again.
  advance(600 * 1000);
  post(bob, c.channel, "back");
  // A length of 0 seconds ends a running time-out. The clock doesn't move between these lines, so
  // only the second request can explain why the next post gets through.
  mod.ws->request_as<sm::Ok>(cm::Timeout{c.server, bob.id, 3600});
  mod.ws->request_as<sm::Ok>(cm::Timeout{c.server, bob.id, 0});
  post(bob, c.channel, "early");

  // A kick takes the member out; an invite brings them back.
  mod.ws->request_as<sm::Ok>(cm::Kick{c.server, bob.id});
  // Bob is told without asking. His server list is then empty and the channel's history is closed
  // to him.
  EXPECT_TRUE(bob.ws->push_of<sm::ServerChanged>());
  EXPECT_TRUE(bob.ws->request_as<sm::Servers>(cm::MyServers{}).servers.empty());
  EXPECT_EQ(bob.ws->request_error(cm::History{c.channel, std::nullopt, 10}),
            "you are not a member of this channel");
  join(bob, c, alice);

  // A ban also keeps them out.
  mod.ws->request_as<sm::Ok>(cm::Ban{c.server, bob.id, "spam"});
  EXPECT_TRUE(bob.ws->request_as<sm::Servers>(cm::MyServers{}).servers.empty());
  // The code is made after the ban and has no limits, so the refusal can only come from the ban.
  // The same code works once bob is unbanned.
  const auto code = alice.ws->request_as<sm::Invite>(cm::CreateInvite{c.server, false, 0, 0}).code;
  EXPECT_EQ(bob.ws->request_error(cm::JoinInvite{code}), "you are banned from this server");
  // The ban's time is kStart plus the single 600 second step taken so far.
  EXPECT_EQ(mod.ws->request_as<sm::Bans>(cm::Bans{c.server}).bans,
            (std::vector<wire::BanInfo>{{bob.id, "bob", "spam", mod.id, kStart + 600 * 1000}}));
  mod.ws->request_as<sm::Ok>(cm::Unban{c.server, bob.id});
  EXPECT_EQ(mod.ws->request_error(cm::Unban{c.server, bob.id}),
            "that user isn't banned from this server");
  bob.ws->request_as<sm::Joined>(cm::JoinInvite{code});

  // The owner is protected even from someone who holds the kick right, and nobody can ban
  // themselves. Neither attempt appears in the log below.
  EXPECT_EQ(mod.ws->request_error(cm::Kick{c.server, alice.id}),
            "the owner can't be removed from the server");
  EXPECT_EQ(mod.ws->request_error(cm::Ban{c.server, mod.id, ""}), "you can't ban yourself");

  const auto log = mod.ws->request_as<sm::AuditLog>(cm::AuditLog{c.server, std::nullopt}).entries;
  std::vector<std::string> seen;
  // Joins action, actor, target and detail with spaces. An entry without a detail therefore ends
  // in a space, which the expected strings must keep.
  for (const auto& e : log)
    seen.push_back(e.action + " " + e.actor_handle + " " + e.target + " " + e.detail);
  // Newest first. Lengths are logged as words, so 3600 seconds reads "1 hour" and 600 reads "10
  // minutes", while a length of 0 is logged as member.timeout_end.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "member.unban mod @bob ", "member.ban mod @bob spam", "member.kick mod @bob ",
                      "member.timeout_end mod @bob ", "member.timeout mod @bob 1 hour",
                      "member.timeout mod @bob 10 minutes", "member.roles alice @mod Mods",
                      "role.create alice Mods ", "channel.create alice #general text channel"}));
  // Older pages come with `before`.
  EXPECT_EQ(actions(mod, c.server, log[6].id),
            (std::vector<std::string>{"role.create", "channel.create"}));
}

// ------------------------------------------------------------------ rights

using Rights = CommunityTest;

TEST_F(Rights, AMemberWithoutTheRightIsRefusedEveryAction) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");  // holds the default role only: post and invite
  User carol = sign_up("carol");
  const Community c = make_community(alice);
  join(bob, c, alice);
  join(carol, c, alice);
  // A role without bits, held by carol, so the role and override cases below have a real target.
  const std::int64_t role = give_role(alice, c.server, carol, 0);
  // The webhook, bot, emoji and invite really exist. A refusal then has to come from the check of
  // rights and not from an id that isn't found.
  const std::int64_t hook =
      alice.ws->request_as<sm::WebhookCreated>(cm::CreateWebhook{c.channel, "CI"}).id;
  const std::int64_t bot =
      alice.ws->request_as<sm::BotCreated>(cm::CreateBot{c.server, "Helper", identity("bot")}).user;
  alice.ws->request_as<sm::Ok>(cm::AddEmoji{c.server, "wave", "media:1", false});
  const std::int64_t emoji = alice.ws->request_as<sm::Emojis>(cm::Emojis{c.server}).emojis[0].id;
  const auto code = alice.ws->request_as<sm::Invite>(cm::CreateInvite{c.server, false, 5, 0}).code;
  // Taken after all of the setup, to be compared at the end: a refused request must leave no trace
  // in the log.
  const auto log_before = actions(alice, c.server);

  const std::string server = "you don't have permission to manage this server";
  const std::string channels = "you don't have permission to manage channels";
  const std::string roles = "you don't have permission to manage roles";
  const std::string bots = "you don't have permission to manage bots and webhooks";
  // The message is held as the variant of all client messages, so one loop can send requests of
  // different types.
  struct Case {
    wire::ClientMsg msg;
    std::string error;
  };
  // Bob may create invites, but resetting the join link needs the right to manage the server.
  // Carol is the target in the member cases, so rules about acting on oneself can't answer first.
  // She isn't banned either, yet Unban must answer with the missing right, which shows that it is
  // checked before the ban is looked up.
  const std::vector<Case> cases = {
      {cm::UpdateServer{c.server, "Mine", std::nullopt}, server},
      {cm::DeleteServer{c.server}, "only the owner can delete the server"},
      {cm::SetListing{c.server, true, ""}, server},
      {cm::CreateInvite{c.server, true, 0, 0}, server},
      {cm::AddEmoji{c.server, "x", "media:1", false}, server},
      {cm::DeleteEmoji{c.server, emoji}, server},
      {cm::CreateChannel{c.server, "x", true, wire::ChannelKind::Text, true, false, false, false},
       channels},
      {cm::UpdateChannel{c.channel, "x", std::nullopt}, channels},
      {cm::DeleteChannel{c.channel}, channels},
      {cm::ReorderChannels{c.server, {c.channel}}, channels},
      {cm::SetHistoryVisible{c.channel, false}, channels},
      {cm::SetSlowMode{c.channel, 5}, channels},
      {cm::ChannelOverrides{c.channel}, channels},
      {cm::SetChannelOverride{c.channel, role, kSend, 0}, channels},
      {cm::Grant{c.channel, carol.id}, channels},
      {cm::Revoke{c.channel, carol.id}, channels},
      {cm::CreateRole{c.server, "x", 0, 0}, roles},
      {cm::UpdateRole{role, "x", 0, 0}, roles},
      {cm::DeleteRole{role}, roles},
      {cm::SetMemberRoles{c.server, carol.id, {}}, roles},
      {cm::Kick{c.server, carol.id}, "you don't have permission to kick members"},
      {cm::Ban{c.server, carol.id, ""}, "you don't have permission to ban members"},
      {cm::Unban{c.server, carol.id}, "you don't have permission to ban members"},
      {cm::Bans{c.server}, "you don't have permission to ban members"},
      {cm::Timeout{c.server, carol.id, 60}, "you don't have permission to time out members"},
      {cm::AuditLog{c.server, std::nullopt}, "you don't have permission to view the audit log"},
      {cm::DeleteInvite{code}, "you can only delete invites you made"},
      {cm::CreateWebhook{c.channel, "x"}, bots},
      {cm::Webhooks{c.server}, bots},
      {cm::DeleteWebhook{hook}, bots},
      {cm::CreateBot{c.server, "x", identity("x")}, bots},
      {cm::DeleteBot{c.server, bot}, bots},
  };
  // Adding the variant's name to the failure output tells which case failed, since many share the
  // same error text.
  for (const Case& k : cases)
    EXPECT_EQ(bob.ws->request_error(k.msg), k.error) << wire::variant_name(k.msg);

  // Someone outside the server is refused as such, also for what members may read.
  User dave = sign_up("dave");
  // Dave has an account but never joined. Even reading the members, the emojis or the leaderboard
  // needs membership.
  for (const wire::ClientMsg& msg : std::vector<wire::ClientMsg>{
           cm::ServerMembers{c.server}, cm::Emojis{c.server}, cm::Leaderboard{c.server},
           cm::LeaveServer{c.server}, cm::SetServerProfile{c.server, std::nullopt}}) {
    EXPECT_EQ(dave.ws->request_error(msg), "you are not a member of this server")
        << wire::variant_name(msg);
  }
  EXPECT_EQ(actions(alice, c.server), log_before);
}

// --------------------------------------------------- roles and overrides

using Roles = CommunityTest;

TEST_F(Roles, NobodyHandsOutBitsTheyDoNotHold) {
  User alice = sign_up("alice");
  User mod = sign_up("mod");
  User bob = sign_up("bob");
  const Community c = make_community(alice);
  join(mod, c, alice);
  join(bob, c, alice);
  // Mod holds 8 | 32 = 40 from this role. Bits outside that, and outside what the default role
  // gives, are not mod's to hand out.
  const std::int64_t managers = give_role(alice, c.server, mod, 8 | 32);  // roles, kick

  EXPECT_EQ(mod.ws->request_error(cm::CreateRole{c.server, "Admins", 0, 1}),
            "you can't grant permissions you don't have");
  // Bit 32 is one that mod holds, so this role is accepted.
  const std::int64_t helpers =
      mod.ws->request_as<sm::RoleCreated>(cm::CreateRole{c.server, "Helpers", 0xFF0000, 32}).role;
  // The same role is named twice on purpose; the member list below must show it once.
  mod.ws->request_as<sm::Ok>(cm::SetMemberRoles{c.server, bob.id, {helpers, helpers}});
  // The limit holds for editing too. Otherwise a role could be created with allowed bits and
  // raised to 256 afterwards.
  EXPECT_EQ(mod.ws->request_error(cm::UpdateRole{helpers, "Helpers", 0, 32 | 256}),
            "you can't grant permissions you don't have");
  // Managing roles doesn't include overrides, which fall under managing channels.
  EXPECT_EQ(mod.ws->request_error(cm::SetChannelOverride{c.channel, helpers, 128, 0}),
            "you don't have permission to manage channels");

  const auto s = summary(bob, c.server);
  // Rights add up over roles: the default role gives 64 | 16 and Helpers adds 32, which makes 112.
  EXPECT_EQ(s.my_permissions, kSend | 16 | 32);
  std::vector<std::string> names;
  for (const auto& r : s.roles)
    names.push_back(r.name + (r.is_default ? "*" : ""));
  // The default role comes first, then the others in the order they were made.
  EXPECT_EQ(names, (std::vector<std::string>{"@everyone*", "Mods", "Helpers"}));
  for (const auto& m : alice.ws->request_as<sm::Members>(cm::ServerMembers{c.server}).members) {
    // The last branch must spell out its element type, because empty braces give the compiler
    // nothing to deduce it from. It covers alice, who has no assigned role although she is the
    // owner.
    const std::vector<std::int64_t> expected = m.user == bob.id   ? std::vector{helpers}
                                               : m.user == mod.id ? std::vector{managers}
                                                                  : std::vector<std::int64_t>{};
    EXPECT_EQ(m.roles, expected) << m.handle;
    EXPECT_EQ(m.is_owner, m.user == alice.id) << m.handle;
  }

  const std::int64_t everyone = default_role(alice, c.server);
  // Even the owner can't rename the default role. Its bits may change as long as the same name is
  // sent, as the next request does.
  EXPECT_EQ(alice.ws->request_error(cm::UpdateRole{everyone, "all", 0, kSend}),
            "the default role can't be renamed");
  alice.ws->request_as<sm::Ok>(cm::UpdateRole{everyone, "@everyone", 0, kSend});
  // Bit 16 is gone from the default role, so bob keeps 64 | 32 = 96. Deleting Helpers then takes
  // 32 away and leaves 64.
  EXPECT_EQ(summary(bob, c.server).my_permissions, kSend | 32);
  EXPECT_EQ(alice.ws->request_error(cm::DeleteRole{everyone}), "the default role can't be deleted");
  mod.ws->request_as<sm::Ok>(cm::DeleteRole{helpers});
  EXPECT_EQ(summary(bob, c.server).my_permissions, kSend);
}

using Overrides = CommunityTest;

TEST_F(Overrides, DenyThenAllowDecideWhoPostsInAChannel) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  User carol = sign_up("carol");
  const Community c = make_community(alice);
  join(bob, c, alice);
  join(carol, c, alice);
  const std::int64_t speakers = give_role(alice, c.server, carol, 0);
  const std::int64_t everyone = default_role(alice, c.server);

  // The last two values are the allow mask and the deny mask. The default role loses Send here and
  // the speakers role gets it back. For carol the deny clears bit 64 and the allow then sets it;
  // bob has only the deny, so he can't post.
  alice.ws->request_as<sm::Ok>(cm::SetChannelOverride{c.channel, everyone, 0, kSend});
  alice.ws->request_as<sm::Ok>(cm::SetChannelOverride{c.channel, speakers, kSend, 0});
  EXPECT_EQ(alice.ws->request_as<sm::ChannelOverrides>(cm::ChannelOverrides{c.channel}).overrides,
            (std::vector<wire::ChannelOverride>{{everyone, 0, kSend}, {speakers, kSend, 0}}));
  EXPECT_EQ(post_error(bob, c.channel), "you don't have permission to send messages here");
  EXPECT_FALSE(channel_of(bob, c.server, c.channel).can_send);
  post(bob, c.channel, "a reaction", true);  // reacting needs no Send messages
  post(carol, c.channel, "allowed");
  EXPECT_TRUE(channel_of(carol, c.server, c.channel).can_send);
  // The owner isn't bound by the deny on the default role.
  post(alice, c.channel, "the owner");

  // An announcement channel: nobody posts until an override lets a role.
  const std::int64_t news = keyed_channel(alice, c.server, "news", true, true);
  // Creating an announcement channel adds this deny by itself.
  EXPECT_EQ(alice.ws->request_as<sm::ChannelOverrides>(cm::ChannelOverrides{news}).overrides,
            (std::vector<wire::ChannelOverride>{{everyone, 0, kSend}}));
  EXPECT_EQ(post_error(carol, news), "you don't have permission to send messages here");
  // Emptying the override doesn't open the channel: bob is still refused, so an announcement
  // channel needs an explicit allow and not merely the absence of a deny.
  alice.ws->request_as<sm::Ok>(cm::SetChannelOverride{news, everyone, 0, 0});
  EXPECT_EQ(post_error(bob, news), "you don't have permission to send messages here");
  alice.ws->request_as<sm::Ok>(cm::SetChannelOverride{news, speakers, kSend, 0});
  post(carol, news, "announcing");
  post(alice, news, "the owner");
  EXPECT_EQ(alice.ws->request_error(cm::SetChannelOverride{news, 999, kSend, 0}), "no such role");
}

// ---------------------------------------------------------------- channels

using ChannelAdmin = CommunityTest;

TEST_F(ChannelAdmin, PrivateChannelsOrderSlowModeAndDeletion) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  const Community c = make_community(alice);
  join(bob, c, alice);
  // A divider only separates channels in the list, so no key is uploaded for it.
  const std::int64_t info =
      alice.ws
          ->request_as<sm::ChannelCreated>(cm::CreateChannel{
              c.server, "Info", false, wire::ChannelKind::Divider, true, false, false, false})
          .channel;
  // With `everyone` false the channel starts out hidden from bob, so his list below must leave it
  // out.
  const std::int64_t staff = keyed_channel(alice, c.server, "staff", false);
  // Returns the channel ids this user sees, in display order, so one comparison checks both
  // visibility and order.
  auto order = [&](User& u) {
    std::vector<std::int64_t> ids;
    for (const auto& ch : summary(u, c.server).channels)
      ids.push_back(ch.id);
    return ids;
  };
  EXPECT_EQ(order(bob), (std::vector<std::int64_t>{c.channel, info}));

  alice.ws->request_as<sm::Ok>(cm::Grant{staff, bob.id});
  const auto granted = bob.ws->push_of<sm::ChannelGranted>();
  // Stops the test here if no push came, since the next line reads through the optional.
  ASSERT_TRUE(granted);
  EXPECT_EQ(granted->channel, staff);
  EXPECT_EQ(order(bob), (std::vector<std::int64_t>{c.channel, info, staff}));
  alice.ws->request_as<sm::Ok>(cm::UploadChannelKeys{staff, {wrapped(staff, 1, bob.id, alice.id)}});
  // Whoever is taken out of a channel still holds its key: the key is due to change.
  alice.ws->request_as<sm::Ok>(cm::Revoke{staff, bob.id});
  const auto rotate = alice.ws->push_of<sm::RotationRequired>();
  ASSERT_TRUE(rotate);
  EXPECT_EQ(rotate->channel, staff);
  EXPECT_EQ(bob.ws->request_error(cm::History{staff, std::nullopt, 10}),
            "you are not a member of this channel");
  // In a channel open to everyone there is no single membership to take away.
  EXPECT_EQ(alice.ws->request_error(cm::Revoke{c.channel, bob.id}),
            "everyone on the server is in this channel");

  // The repeated id counts once, at its first place, and the channel left out moves behind the
  // named ones: {staff, info, staff} becomes staff, info, then the general channel.
  alice.ws->request_as<sm::Ok>(cm::ReorderChannels{c.server, {staff, info, staff}});
  EXPECT_EQ(order(alice), (std::vector<std::int64_t>{staff, info, c.channel}));
  EXPECT_EQ(alice.ws->request_error(cm::ReorderChannels{c.server, {999}}),
            "a channel in that order isn't in this server");

  alice.ws->request_as<sm::Ok>(cm::UpdateChannel{c.channel, "lobby", "Say hi"});
  const auto lobby = channel_of(bob, c.server, c.channel);
  EXPECT_EQ(lobby.name, "lobby");
  EXPECT_EQ(lobby.topic, "Say hi");

  // Slow mode spaces out a member's posts; moderators skip it, and silent messages.
  alice.ws->request_as<sm::Ok>(cm::SetSlowMode{c.channel, 30});
  EXPECT_EQ(channel_of(bob, c.server, c.channel).slowmode, 30u);
  // Starts bob's 30 second wait. The clock stands still until the advance below, so his next post
  // falls inside it, while the silent message and both of alice's posts go through.
  post(bob, c.channel, "first");
  EXPECT_EQ(post_error(bob, c.channel),
            "slow mode is on in this channel: wait a little before posting again");
  post(bob, c.channel, "a reaction", true);
  post(alice, c.channel, "one");
  post(alice, c.channel, "two");
  // Exactly 30 seconds after the first post is long enough.
  advance(30 * 1000);
  post(bob, c.channel, "second");
  // Six hours are 21,600 seconds, so this is the first value over the limit.
  EXPECT_EQ(alice.ws->request_error(cm::SetSlowMode{c.channel, 21601}),
            "slow mode is at most 6 hours");

  alice.ws->request_as<sm::Ok>(cm::DeleteChannel{info});
  EXPECT_EQ(order(alice), (std::vector<std::int64_t>{staff, c.channel}));
  // Grants, revokes and reordering leave no entry, and neither does the refused slow mode. The
  // three creations are the general channel, Info and staff.
  EXPECT_EQ(actions(alice, c.server),
            (std::vector<std::string>{"channel.delete", "channel.slowmode", "channel.update",
                                      "channel.create", "channel.create", "channel.create"}));
}

// ----------------------------------------------------------------- servers

using Servers = CommunityTest;

TEST_F(Servers, RenamedProfiledLeftAndDeleted) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  const Community c = make_community(alice);
  join(bob, c, alice);

  alice.ws->request_as<sm::Ok>(cm::UpdateServer{c.server, "Guild 2", "media:7"});
  EXPECT_TRUE(bob.ws->push_of<sm::ServerChanged>());
  const auto s = summary(bob, c.server);
  EXPECT_EQ(s.name, "Guild 2");
  EXPECT_EQ(s.icon, "media:7");
  // An empty string clears the icon; the name is left out of this request with nullopt.
  alice.ws->request_as<sm::Ok>(cm::UpdateServer{c.server, std::nullopt, ""});
  EXPECT_EQ(summary(bob, c.server).icon, "");

  // A profile of one's own inside the server.
  bob.ws->request_as<sm::Ok>(cm::SetServerProfile{
      c.server, wire::ProfileOverride{"Bobby", std::nullopt, "here for cats", std::nullopt}});
  // With a server id the profile shows the name and bio set for that server. Without one, as in
  // the next check, the account's own name is unchanged.
  const auto inside = alice.ws->request_as<sm::Profile>(cm::GetProfile{bob.id, c.server}).profile;
  EXPECT_EQ(inside.username, "Bobby");
  EXPECT_EQ(inside.bio, "here for cats");
  EXPECT_EQ(
      alice.ws->request_as<sm::Profile>(cm::GetProfile{bob.id, std::nullopt}).profile.username,
      "bob");
  const auto members = alice.ws->request_as<sm::Members>(cm::ServerMembers{c.server}).members;
  // Guards the index below. The owner is listed first, which puts bob at position 1.
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[1].profile.username, "Bobby");

  EXPECT_EQ(alice.ws->request_error(cm::LeaveServer{c.server}),
            "the owner can't leave the server; delete it instead");
  bob.ws->request_as<sm::Ok>(cm::LeaveServer{c.server});
  // Leaving calls for a new key just as a revoke does, because bob still holds the old one.
  EXPECT_TRUE(alice.ws->push_of<sm::RotationRequired>());
  EXPECT_TRUE(bob.ws->request_as<sm::Servers>(cm::MyServers{}).servers.empty());

  // Made while the server still exists, so that the refusal after the deletion shows the code went
  // with it.
  const auto code = alice.ws->request_as<sm::Invite>(cm::CreateInvite{c.server, false, 0, 0}).code;
  alice.ws->request_as<sm::Ok>(cm::DeleteServer{c.server});
  EXPECT_TRUE(alice.ws->request_as<sm::Servers>(cm::MyServers{}).servers.empty());
  EXPECT_EQ(bob.ws->request_error(cm::JoinInvite{code}), "that invite code isn't valid");
  // Even the former owner is told the server doesn't exist, not that they aren't a member.
  EXPECT_EQ(alice.ws->request_error(cm::ServerMembers{c.server}), "no such server");
}

// --------------------------------------------------------------------- XP

using Leaderboard = CommunityTest;

TEST_F(Leaderboard, PostsEarnXpAtMostOnceAMinute) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  User carol = sign_up("carol");
  const Community c = make_community(alice);
  join(bob, c, alice);
  join(carol, c, alice);

  // A counted post is worth 20 XP. Alice's first two fall in the same minute and count once; her
  // third comes exactly 60 seconds later and counts again, which makes 40. Bob has one counted
  // post, so 20.
  post(alice, c.channel, "1");
  post(alice, c.channel, "2");
  post(bob, c.channel, "1");
  advance(60 * 1000);
  post(alice, c.channel, "3");
  post(bob, c.channel, "a reaction", true);  // silent messages earn nothing

  const auto board = bob.ws->request_as<sm::Leaderboard>(cm::Leaderboard{c.server});
  EXPECT_EQ(board.entries,
            (std::vector<wire::XpEntry>{{alice.id, "alice", 40}, {bob.id, "bob", 20}}));
  EXPECT_EQ(board.my_rank, 2u);
  EXPECT_EQ(board.my_xp, 20);
  const auto none = carol.ws->request_as<sm::Leaderboard>(cm::Leaderboard{c.server});
  // Someone who never earned XP has no rank at all, instead of the last place, and isn't among the
  // entries.
  EXPECT_EQ(none.my_rank, std::nullopt);
  EXPECT_EQ(none.my_xp, 0);
}

// ---------------------------------------------------------------- webhooks

using Webhooks = CommunityTest;

TEST_F(Webhooks, APostToTheAddressArrivesMarkedAsAWebhookPost) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  const Community c = make_community(alice);
  join(bob, c, alice);
  const auto hook =
      alice.ws->request_as<sm::WebhookCreated>(cm::CreateWebhook{c.channel, "Builds"});
  // The listing gives id, channel, name and creator but no token, so the address below uses the
  // token from the creation reply.
  EXPECT_EQ(alice.ws->request_as<sm::Webhooks>(cm::Webhooks{c.server}).hooks,
            (std::vector<wire::WebhookInfo>{{hook.id, c.channel, "Builds", alice.id}}));
  const std::string address = "/hooks/" + std::to_string(hook.id) + "/" + hook.token;

  EXPECT_EQ(http_post(server_.port(), address, R"({"content":"build passed"})").status, 204u);
  const auto pushed = bob.ws->push_of<sm::ChannelMessage>();
  ASSERT_TRUE(pushed);
  const wire::ChannelCiphertext& msg = pushed->message.msg;
  EXPECT_EQ(msg.channel, c.channel);
  // No client sealed this post, so it carries no nonce and the fixed word "webhook" in place of a
  // signature. Its ciphertext field is a plainly encoded HookPost, which decodes without a channel
  // key.
  EXPECT_TRUE(msg.nonce.empty());
  EXPECT_EQ(msg.signature, "webhook");
  const auto post = wire::decode<wire::HookPost>(msg.ciphertext);
  ASSERT_TRUE(post.ok());
  EXPECT_EQ(post->hook, hook.id);
  EXPECT_EQ(post->name, "Builds");
  EXPECT_EQ(post->text, "build passed");
  const auto history = bob.ws->request_as<sm::History>(cm::History{c.channel, std::nullopt, 10});
  ASSERT_EQ(history.messages.size(), 1u);
  // The stored message must equal the pushed one, so members who were offline read the same thing.
  EXPECT_EQ(history.messages[0], pushed->message);

  // A name of its own for one post.
  EXPECT_EQ(http_post(server_.port(), address, R"({"text":"deployed","name":"Deploys"})").status,
            204u);
  // The body used "text" where the first one had "content"; both keys are accepted. The name given
  // in the body replaces the webhook's own.
  const auto named = bob.ws->push_of<sm::ChannelMessage>();
  ASSERT_TRUE(named);
  EXPECT_EQ(wire::decode<wire::HookPost>(named->message.msg.ciphertext)->name, "Deploys");

  struct Refused {
    std::string target;
    std::string body;
    unsigned status;
  };
  // A wrong token, a wrong id and a missing token all answer 404, so the status doesn't tell which
  // part was wrong. With a valid address the body is judged and answers 400: broken JSON,
  // something other than an object, empty text, text of the wrong type, or 2001 characters.
  const std::vector<Refused> refused = {
      {address + "x", R"({"content":"x"})", 404},
      {"/hooks/" + std::to_string(hook.id + 1) + "/" + hook.token, R"({"content":"x"})", 404},
      {"/hooks/" + std::to_string(hook.id), R"({"content":"x"})", 404},
      {address, "not json", 400},
      {address, R"(["content"])", 400},
      {address, R"({"content":""})", 400},
      {address, R"({"content":7})", 400},
      {address, R"({"content":")" + std::string(2001, 'a') + R"("})", 400},
  };
  for (const Refused& r : refused)
    EXPECT_EQ(http_post(server_.port(), r.target, r.body).status, r.status) << r.target << r.body;
  // The address exists but only takes posts, hence 405 and not 404.
  EXPECT_EQ(http_get(server_.port(), address).status, 405u);

  alice.ws->request_as<sm::Ok>(cm::DeleteWebhook{hook.id});
  EXPECT_EQ(http_post(server_.port(), address, R"({"content":"x"})").status, 404u);
  // Exactly the two accepted posts remain. The refused ones stored nothing, and deleting the
  // webhook doesn't remove what it had posted.
  EXPECT_EQ(
      bob.ws->request_as<sm::History>(cm::History{c.channel, std::nullopt, 10}).messages.size(),
      2u);
  EXPECT_EQ(actions(alice, c.server),
            (std::vector<std::string>{"webhook.delete", "webhook.create", "channel.create"}));
}

// -------------------------------------------------------------------- bots

using Bots = CommunityTest;

TEST_F(Bots, ABotIsAMemberAccountThatSignsInWithItsToken) {
  User alice = sign_up("alice");
  const Community c = make_community(alice);
  const auto made =
      alice.ws->request_as<sm::BotCreated>(cm::CreateBot{c.server, "Dice Roller", identity("d")});
  // The handle is made from the name: lower case, with a dash for the space. The second bot's name
  // differs only in case and yields the same handle, so it gets "-2".
  EXPECT_EQ(made.handle, "dice-roller");
  EXPECT_EQ(
      alice.ws->request_as<sm::BotCreated>(cm::CreateBot{c.server, "dice roller", identity("e")})
          .handle,
      "dice-roller-2");

  auto bot = connect();
  // The token from the creation reply is all the bot needs to sign in on a new connection.
  const auto in = bot->request_as<sm::LoggedIn>(cm::Login{made.token});
  EXPECT_EQ(in.user, made.user);
  EXPECT_EQ(in.handle, "dice-roller");
  bot->request_as<sm::Ok>(cm::SendChannel{sealed(c.channel, 1, made.user, "rolled 4"), false});
  // Without this flag the loop would pass silently if the bot were missing from the list.
  bool listed = false;
  for (const auto& m : alice.ws->request_as<sm::Members>(cm::ServerMembers{c.server}).members) {
    if (m.user == made.user) {
      listed = true;
      EXPECT_TRUE(m.bot);
      EXPECT_EQ(m.profile.username, "Dice Roller");
    }
  }
  EXPECT_TRUE(listed);

  // A bot stays in its own server.
  User bob = sign_up("bob");
  // A real server with a valid code, so the refusal comes from the account being a bot and not
  // from the invite.
  const auto other = bob.ws->request_as<sm::ServerCreated>(cm::CreateServer{"Other"}).server;
  const auto code = bob.ws->request_as<sm::Invite>(cm::CreateInvite{other, false, 0, 0}).code;
  EXPECT_EQ(bot->request_error(cm::JoinInvite{code}), "a bot can only be in its own server");
  EXPECT_EQ(bot->request_error(cm::CreateServer{"Mine"}), "a bot can only be in its own server");

  // Removed, it is signed out for good.
  alice.ws->request_as<sm::Ok>(cm::DeleteBot{c.server, made.user});
  // The server closes the connection that is already open, and the token is refused on a new one,
  // so removal ends both present and later access.
  EXPECT_TRUE(bot->wait_closed());
  EXPECT_EQ(connect()->request_error(cm::Login{made.token}), "invalid token");
  EXPECT_EQ(alice.ws->request_error(cm::DeleteBot{c.server, made.user}),
            "that user isn't a bot of this server");
  // Alice and the second bot are left.
  EXPECT_EQ(alice.ws->request_as<sm::Members>(cm::ServerMembers{c.server}).members.size(), 2u);
  EXPECT_EQ(actions(alice, c.server),
            (std::vector<std::string>{"bot.delete", "bot.create", "bot.create", "channel.create"}));
}

}  // namespace
}  // namespace vel::devserver::testing
