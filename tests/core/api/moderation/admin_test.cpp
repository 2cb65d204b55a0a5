// Site administration against a development server that makes "root" a
// site administrator.
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "tests/core/api/moderation/moderation_fixture.hpp"

namespace vel::api::test {
namespace {

namespace areq = wire::admin_request;

// Exercises the site administration calls through registered accounts, against a server that the
// fixture starts with root as its administrator. The tests register accounts with on_site, make
// calls through them, and compare the results with what those accounts did. At the end they
// compare admin_requests, read from the frames the server recorded, with the exact list expected.
// That list covers every account and the whole life of the server, so an administration call added
// anywhere in a test must be added to its expected list too.
class AdminApi : public ModerationApi {
 protected:
  static devserver::ServerOptions site_options() {
    devserver::ServerOptions options;
    options.site_admins = {"root"};
    return options;
  }

  // ASSERT macros need a function that returns void, so a failed registration is thrown instead
  // and GoogleTest reports it as a failure of the test.
  App on_site(const std::string& handle) {
    auto app = run(MessengerApp::register_account(site_.ws_url(), handle));
    if (!app.ok())
      throw std::runtime_error("register " + handle + ": " + app.error().text());
    return std::move(app).value();
  }

  // The administration requests the site received, in order.
  std::vector<wire::AdminRequest> admin_requests() const {
    std::vector<wire::AdminRequest> out;
    for (const auto& frame : site_.frames()) {
      // Frames that hold another message, such as the CreateServer that bob sends, give a null
      // pointer here and are skipped.
      if (const auto* admin = std::get_if<cm::Admin>(&frame.msg()))
        out.push_back(admin->req);
    }
    return out;
  }

  // The account with this handle in a search's page.
  static std::optional<UiAdminUser> account(const std::vector<UiAdminUser>& page,
                                            const std::string& handle) {
    for (const UiAdminUser& user : page) {
      if (user.handle == handle)
        return user;
    }
    return std::nullopt;
  }

  // GoogleTest builds a new fixture for each test, so the account counts and the recorded frames
  // start afresh. This server is separate from the server_ that the other moderation tests use.
  devserver::TestServer site_{site_options()};
};

TEST_F(AdminApi, CheckIsTrueOnlyForASiteAdministrator) {
  App root = on_site("root");
  App bob = on_site("bob");
  EXPECT_EQ(run(admin_check(root)).value(), true);
  // The server refuses bob; the check answers false, not an error.
  const vel::Result<bool> his = run(admin_check(bob));
  // Stops the test here on an error, since value() on the next line needs a result that succeeded.
  ASSERT_TRUE(his.ok());
  EXPECT_FALSE(his.value());
  EXPECT_EQ(error_text(run(admin_overview(bob))), "server: you aren't a site administrator");
  // The list holds root's check, bob's check and bob's overview: a refused request is still
  // recorded as received.
  EXPECT_EQ(admin_requests(),
            (std::vector<wire::AdminRequest>{areq::Check{}, areq::Check{}, areq::Overview{}}));
}

TEST_F(AdminApi, OverviewSearchesAndAccountBans) {
  App root = on_site("root");
  App bob = on_site("bob");
  on_site("carol");
  // Made with a direct request on bob's connection, which makes bob the owner that the server
  // search must name; the id is kept for that comparison.
  const std::int64_t server = run(client::client_request_as<sm::ServerCreated>(
                                      bob->current_connection(), cm::CreateServer{"Bobs place"}))
                                  .value()
                                  .server;

  const UiAdminOverview overview = ok(run(admin_overview(root)));
  // Root, bob and carol: carol's App is dropped at once, yet her account still counts.
  EXPECT_EQ(overview.users, 3);
  EXPECT_EQ(overview.servers, 1);
  EXPECT_EQ(overview.banned, 0);
  ASSERT_EQ(overview.nodes.size(), 1u);
  EXPECT_EQ(overview.nodes[0].id, "devserver");
  EXPECT_EQ(overview.hours.size(), 24u);

  // An empty query and offset 0 go out as they are.
  const std::vector<UiAdminUser> everyone = ok(run(admin_users(root, "", 0)));
  ASSERT_EQ(everyone.size(), 3u);
  const auto root_account = account(everyone, "root");
  ASSERT_TRUE(root_account.has_value());
  EXPECT_TRUE(root_account->admin);
  EXPECT_EQ(root_account->banned, std::nullopt);
  EXPECT_FALSE(account(everyone, "carol")->admin);

  ok(run(admin_ban(root, bob->user_id(), "spam")));
  // The field holds the reason for the ban, so a set value means banned and nullopt means not
  // banned.
  EXPECT_EQ(account(ok(run(admin_users(root, "bob", 0))), "bob")->banned,
            std::optional<std::string>("spam"));
  ok(run(admin_unban(root, bob->user_id())));
  EXPECT_EQ(account(ok(run(admin_users(root, "bob", 0))), "bob")->banned, std::nullopt);

  const std::vector<UiAdminServer> servers = ok(run(admin_servers(root, "Bobs")));
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].id, server);
  EXPECT_EQ(servers[0].name, "Bobs place");
  EXPECT_EQ(servers[0].owner, "bob");
  EXPECT_EQ(servers[0].members, 1);
  EXPECT_TRUE(ok(run(admin_servers(root, "nothing like it"))).empty());

  // Eight requests in the order of the calls above. The searches made inside the EXPECT lines
  // count as well, so moving one of them changes this list.
  const std::vector<wire::AdminRequest> sent = admin_requests();
  const std::vector<wire::AdminRequest> expected = {areq::Overview{},
                                                    areq::Users{"", 0},
                                                    areq::Ban{bob->user_id(), "spam"},
                                                    areq::Users{"bob", 0},
                                                    areq::Unban{bob->user_id()},
                                                    areq::Users{"bob", 0},
                                                    areq::Servers{"Bobs"},
                                                    areq::Servers{"nothing like it"}};
  EXPECT_EQ(sent, expected);
}

}  // namespace
}  // namespace vel::api::test
