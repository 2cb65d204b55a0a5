// Site administration over the wire: refused to everyone but the site
// administrators the server was started with; the overview, the searches of
// accounts and servers, and bans that reach the banned account at once.

#include <string>
#include <vector>

#include "core/wire/codec.hpp"
#include "tests/devserver/fixture.hpp"

namespace vel::devserver::testing {
namespace {

namespace ar = wire::admin_request;
namespace arep = wire::admin_reply;

// Messages take the server's clock, fixed here so that they fall in its
// present hour; accounts take the wall clock.
ServerOptions with_admin(const std::string& handle) {
  ServerOptions options;
  // The option holds a handle, not an account id, so the server can start before the account
  // exists; each test then signs up "root" to fill the role.
  options.site_admins = {handle};
  options.clock = [] {
    return std::int64_t{1'700'000'000'000};
  };
  return options;
}

class SiteAdmin : public DevserverTest {
 protected:
  SiteAdmin() : DevserverTest(with_admin("root")) {}

  // Sends through the session of the given user, so the test decides who is asking. Callers pick
  // the expected alternative with std::get, which throws if the reply is of another kind.
  static wire::AdminReply admin(User& u, wire::AdminRequest req) {
    return u.ws->request_as<sm::Admin>(cm::Admin{std::move(req)}).reply;
  }
  static std::vector<std::string> handles(User& u, const std::string& query, std::uint32_t offset) {
    // The reply is kept in a local because the loop below refers into it; looping straight over a
    // temporary's member could leave a dangling range.
    const wire::AdminReply reply = admin(u, ar::Users{query, offset});
    std::vector<std::string> out;
    for (const auto& a : std::get<arep::Users>(reply).value)
      out.push_back(a.handle);
    return out;
  }
};

TEST_F(SiteAdmin, EveryRequestIsRefusedToOthers) {
  // Bob signs up before root, so the rights tested here cannot come from being the first account.
  User bob = sign_up("bob");
  User root = sign_up("root");
  for (const wire::AdminRequest& req :
       std::vector<wire::AdminRequest>{ar::Check{}, ar::Overview{}, ar::Users{"", 0},
                                       ar::Ban{root.id, "x"}, ar::Unban{bob.id}, ar::Servers{""}}) {
    EXPECT_EQ(bob.ws->request_error(cm::Admin{req}), "you aren't a site administrator")
        << wire::variant_name(req);
  }
  // The same Check that bob was refused succeeds for root, which shows that the refusals depend on
  // who asks.
  EXPECT_TRUE(std::holds_alternative<arep::Done>(admin(root, ar::Check{})));
}

TEST_F(SiteAdmin, OverviewAndSearchesOfAccountsAndServers) {
  // The sign-up order root, alice, bob is the order the account searches below expect, also by
  // index.
  User root = sign_up("root");
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  const Community c = make_community(alice);
  join(bob, c, alice);
  // A second server owned by alice, and the one whose name has an underscore; the search for "_"
  // further down relies on that.
  alice.ws->request_as<sm::ServerCreated>(cm::CreateServer{"Dogs_and_more"});
  for (const char* text : {"one", "two"})
    alice.ws->request_as<sm::Ok>(cm::SendChannel{sealed(c.channel, 1, alice.id, text), false});
  wire::Profile profile;
  profile.username = "Alice A.";
  alice.ws->request_as<sm::Ok>(cm::SetProfile{profile});

  const auto o = std::get<arep::Overview>(admin(root, ar::Overview{})).value;
  EXPECT_EQ(o.users, 3);
  EXPECT_EQ(o.online, 3);
  EXPECT_EQ(o.new_users_week, 3);
  EXPECT_EQ(o.banned, 0);
  EXPECT_EQ(o.servers, 2);
  EXPECT_EQ(o.channel_messages, 2);
  EXPECT_EQ(o.voice_now, 0);
  EXPECT_GT(o.database_bytes, 0);
  ASSERT_EQ(o.nodes.size(), 1u);
  EXPECT_EQ(o.nodes[0].connections, 3);
  EXPECT_EQ(o.nodes[0].online_users, 3);
  // The list runs from oldest to newest, so both messages, stamped with the fixed clock, must fall
  // in the last entry.
  ASSERT_EQ(o.hours.size(), 24u);
  EXPECT_LT(o.hours.front().at_ms, o.hours.back().at_ms);
  EXPECT_EQ(o.hours.back().channel_messages, 2);
  // Sign-ups are stamped by the wall clock, so the sum over all entries is checked and not the
  // entry they fall in.
  std::int64_t signups = 0;
  for (const auto& h : o.hours)
    signups += h.signups;
  EXPECT_EQ(signups, 3);

  EXPECT_EQ(handles(root, "", 0), (std::vector<std::string>{"root", "alice", "bob"}));
  // The offset skips accounts, not pages: 1 drops only root.
  EXPECT_EQ(handles(root, "", 1), (std::vector<std::string>{"alice", "bob"}));
  // Matches "Alice A." only if the blanks around the query are trimmed and case is ignored.
  EXPECT_EQ(handles(root, " a. ", 0), (std::vector<std::string>{"alice"}));  // the display name
  // Taken as a pattern, "%" would match every account; as plain text it matches none.
  EXPECT_TRUE(handles(root, "%", 0).empty());
  const auto users = std::get<arep::Users>(admin(root, ar::Users{"", 0})).value;
  EXPECT_TRUE(users[0].admin);
  EXPECT_FALSE(users[1].admin);
  EXPECT_EQ(users[1].name, "Alice A.");
  EXPECT_EQ(users[1].servers, 2);
  EXPECT_TRUE(users[2].online);
  EXPECT_FALSE(users[2].ov_linked);

  // "Dogs_and_more" does not contain "gui", so the single hit has to be the community that bob
  // joined.
  const auto found = std::get<arep::Servers>(admin(root, ar::Servers{"gui"})).value;
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, c.server);
  EXPECT_EQ(found[0].owner, "alice");
  EXPECT_EQ(found[0].members, 2);
  EXPECT_EQ(found[0].channels, 1);
  EXPECT_FALSE(found[0].public_);
  // As a one-character wildcard "_" would find both servers; the count of 1 shows it is taken
  // literally.
  ASSERT_EQ(std::get<arep::Servers>(admin(root, ar::Servers{"_"})).value.size(), 1u);
  EXPECT_TRUE(std::get<arep::Servers>(admin(root, ar::Servers{"%"})).value.empty());
}

TEST_F(SiteAdmin, ABanReachesTheBannedSessionAtOnce) {
  User root = sign_up("root");
  User bob = sign_up("bob");

  EXPECT_TRUE(std::holds_alternative<arep::Done>(admin(root, ar::Ban{bob.id, "spam"})));
  // The notice is read before waiting for the close, since the session must learn the reason
  // before it ends.
  const auto notice = bob.ws->push_of<sm::AccountBanned>();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->reason, "spam");
  EXPECT_TRUE(bob.ws->wait_closed());
  // A new connection with the old token is refused too, so the ban holds for the account and not
  // just for the closed session.
  EXPECT_EQ(connect()->request_error(cm::Login{bob.token}), "This account has been banned: spam");
  EXPECT_EQ(std::get<arep::Users>(admin(root, ar::Users{"bob", 0})).value.at(0).banned, "spam");
  EXPECT_EQ(std::get<arep::Overview>(admin(root, ar::Overview{})).value.banned, 1);
  EXPECT_EQ(root.ws->request_error(cm::Admin{ar::Ban{root.id, ""}}), "you can't ban yourself");

  // The reply is not looked at; the login and the cleared ban reason below show the effect.
  admin(root, ar::Unban{bob.id});
  log_in(bob);
  EXPECT_EQ(std::get<arep::Users>(admin(root, ar::Users{"bob", 0})).value.at(0).banned,
            std::nullopt);
}

}  // namespace
}  // namespace vel::devserver::testing
