// Keys and the key backup, sign-in through the identity provider, the
// server's sign-in settings, and push registration, through the
// development server.

#include <algorithm>
#include <cctype>

#include "core/crypto/recovery.hpp"
#include "tests/core/session/e2e/e2e_fixture.hpp"
#include "tests/devserver/test_client.hpp"

namespace vel::session::e2e {
namespace {

using Keys = SessionE2e;

// Tests the account's keys and backup, push registration and sign-in by comparing each call's
// outcome, success included, as one string. Server answers are scripted where a refusal or a wrong
// reply is needed, and the frames the server received show what a session really sent. Scripted
// answers are used up one request at a time, so their number and their place before the call
// matter. The sign-in tests play the browser's part themselves, carrying the code from the
// provider's redirect back to the session.
template <class T>
std::string error_text(const ClientResult<T>& result) {
  return result.ok() ? std::string("(succeeded)") : result.error().text();
}

// A failed call is reported as a test failure of its own and then reads as false, so an expected
// false cannot hide an error.
bool current(const App& app) {
  auto answer = run(app->keys_current());
  EXPECT_TRUE(answer.ok()) << error_text(answer);
  return answer.ok() && *answer;
}

bool has_backup(const App& app) {
  auto answer = run(app->has_backup());
  EXPECT_TRUE(answer.ok()) << error_text(answer);
  return answer.ok() && *answer;
}

// The steps build on each other: the same code restores while the backup matches the account's
// keys, and is refused after the reset.
TEST_F(Keys, BackupCreateRestoreResetAndDelete) {
  App alice = register_user("alice");
  ASSERT_TRUE(alice);
  EXPECT_TRUE(current(alice));
  EXPECT_FALSE(has_backup(alice));
  // A well-formed code that belongs to no backup. It is used twice: now the server has no backup
  // to compare it with, later it has one that doesn't match.
  const std::string stranger_code = crypto::generate_recovery_code();
  EXPECT_EQ(error_text(run(alice->restore_keys(stranger_code))),
            "server: this account has no backup");

  auto created = run(alice->create_backup());
  ASSERT_TRUE(created.ok()) << error_text(created);
  const std::string code = *created;
  // 24 letters and numbers plus 5 hyphens.
  EXPECT_EQ(code.size(), 29u);
  EXPECT_TRUE(has_backup(alice));

  // The code as returned, and as a user might type it.
  std::string typed;
  // The hyphens go and the letters become lower case. The cast to unsigned char is needed because
  // tolower is undefined for negative values other than EOF.
  for (const char ch : code) {
    if (ch != '-')
      typed += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  for (const std::string& given : {code, typed}) {
    SCOPED_TRACE(given);
    EXPECT_EQ(error_text(run(alice->restore_keys(given))), "(succeeded)");
    EXPECT_TRUE(current(alice));
  }
  // Dropping the last character leaves 23 of the 24, which gives a bad key error instead of one
  // from the server.
  EXPECT_EQ(error_text(run(alice->restore_keys(code.substr(0, 28)))),
            "bad key: that recovery code isn't right: it has 24 letters and numbers");
  EXPECT_EQ(error_text(run(alice->restore_keys(stranger_code))),
            "server: that recovery code doesn't match the backup");

  // A reset publishes a new identity; the backup stays, but is now older.
  EXPECT_EQ(error_text(run(alice->reset_keys())), "(succeeded)");
  EXPECT_TRUE(current(alice));
  EXPECT_TRUE(has_backup(alice));
  // The code itself is still right, as the restores above showed; only the backup's age is
  // refused. The refused restore must also leave the new device in place, which the next check
  // confirms.
  EXPECT_EQ(error_text(run(alice->restore_keys(code))),
            "server: that backup is older than the account's current keys");
  EXPECT_TRUE(current(alice));

  EXPECT_EQ(error_text(run(alice->delete_backup())), "(succeeded)");
  EXPECT_FALSE(has_backup(alice));
}

TEST_F(Keys, AFailedUploadAfterAnAcceptedResetKeepsTheNewDevice) {
  App alice = register_user("alice");
  ASSERT_TRUE(alice);
  // Scripted after registration, whose own upload would otherwise use up the answer, and only for
  // this user. The reset itself is accepted, and the upload that follows it fails.
  server_.script<cm::UploadOneTimeKeys>(devserver::Script::error("no room for keys"),
                                        alice->user_id());
  EXPECT_EQ(error_text(run(alice->reset_keys())), "server: no room for keys");
  // The server publishes the new identity, and this device holds it.
  EXPECT_TRUE(current(alice));

  // A refused reset changes nothing.
  server_.script<cm::ResetIdentity>(devserver::Script::error("not now"), alice->user_id());
  EXPECT_EQ(error_text(run(alice->reset_keys())), "server: not now");
  EXPECT_TRUE(current(alice));
}

TEST_F(Keys, RegistrationFailsWithTheClientErrors) {
  // The session is released at the end of this statement, but the account remains on the server
  // and keeps the handle taken.
  ASSERT_TRUE(register_user("alice"));
  EXPECT_EQ(error_text(run(MessengerApp::register_account(ws(), "alice"))),
            "server: that handle is taken");
  // A valid message of the wrong type: the client must report it in full and not take it for a
  // registration.
  server_.script<cm::Register>(devserver::Script::answer(sm::LoggedIn{7, "carol"}));
  EXPECT_EQ(error_text(run(MessengerApp::register_account(ws(), "carol"))),
            "unexpected reply: LoggedIn { user: 7, handle: \"carol\" }");

  // The scripted answer is spent, so this registration reaches the server's normal handling.
  App dave = register_user("dave");
  ASSERT_TRUE(dave);
  EXPECT_EQ(dave->handle(), "dave");
  EXPECT_EQ(server_.user_id("dave"), dave->user_id());
}

TEST_F(Keys, PushRegistrationGoesOverTheCurrentConnection) {
  App alice = register_user("alice");
  ASSERT_TRUE(alice);
  // Drops the frames of the registration, so that the list below holds the push requests alone.
  server_.clear_frames();
  const std::string key(64, 'a');
  EXPECT_EQ(error_text(run(alice->register_push_topic("topic-1", key, {5, 6}, {}))), "(succeeded)");
  EXPECT_EQ(error_text(run(alice->register_push("https://push.example/1", "p", "a", {}, {9}))),
            "(succeeded)");
  EXPECT_EQ(error_text(run(alice->unregister_push("topic-1"))), "(succeeded)");
  // The refusal comes from the server, so this request is sent as well and is the fourth frame
  // counted below.
  EXPECT_EQ(error_text(run(alice->register_push("", "p", "a", {}, {}))),
            "server: a push endpoint is 1 to 2048 characters");

  std::vector<wire::ClientMsg> sent;
  for (const devserver::ReceivedFrame& f : server_.frames())
    sent.push_back(f.msg());
  // Has to stop the test on a mismatch, since the lines below index into the list.
  ASSERT_EQ(sent.size(), 4u);
  // A topic travels in the endpoint's place with two empty strings after it and its key last; the
  // endpoint form below carries no such key.
  EXPECT_EQ(sent[0], wire::ClientMsg(cm::RegisterPush{"topic-1", "", "", {5, 6}, {}, key}));
  EXPECT_EQ(sent[1], wire::ClientMsg(cm::RegisterPush{
                         "https://push.example/1", "p", "a", {}, {9}, std::nullopt}));
  EXPECT_EQ(sent[2], wire::ClientMsg(cm::UnregisterPush{"topic-1"}));
}

// ------------------------------------------------------------------ sign-in

using SignIn = SessionE2e;

// The redirect to this address is read and not followed, so the tests need no listener there. Each
// sign-in passes the same address when it begins and when it redeems the code.
constexpr const char* kRedirect = "http://127.0.0.1:5555/callback";

// What the browser does with the authorization address: the provider signs
// in as `who` and redirects to the loopback address with a code.
std::string authorize(std::uint16_t port, const std::string& http_url, const UiSignInRequest& req,
                      const std::string& who) {
  // rfind from position 0 tests for a prefix. The next step cuts http_url off by its length to get
  // the path, so the address must start with it.
  EXPECT_EQ(req.url.rfind(http_url + "/oauth/authorize?", 0), 0u) << req.url;
  const auto reply =
      devserver::testing::http_get(port, req.url.substr(http_url.size()) + "&login_hint=" + who);
  EXPECT_EQ(reply.status, 302u) << reply.body;
  const std::string prefix = std::string(kRedirect) + "?code=";
  EXPECT_EQ(reply.location.rfind(prefix, 0), 0u) << reply.location;
  // For "?code=abc&state=xyz" this is the position of the '&': the code is "abc", and the rest
  // must be "&state=" with the state the request was given.
  const std::size_t end = reply.location.find('&', prefix.size());
  EXPECT_EQ(reply.location.substr(end), "&state=" + req.state);
  return reply.location.substr(prefix.size(), end - prefix.size());
}

// Counts uploads as received, refused ones included, since the server's frames were last cleared.
std::size_t uploads_from(const devserver::Server& server, std::int64_t user) {
  const auto frames = server.frames();
  return static_cast<std::size_t>(
      std::count_if(frames.begin(), frames.end(), [&](const devserver::ReceivedFrame& f) {
        return f.user == user && std::holds_alternative<cm::UploadOneTimeKeys>(f.msg());
      }));
}

// Keys count as published only once the server took them. A refused upload
// at registration keeps the session (the account exists) and at a reset keeps
// the new device; the keys go out at the next connection, a reconnect or a
// restored session's sign-in, and until then keys_current does not answer
// true.
TEST_F(Keys, RefusedKeysArePublishedAtTheNextConnection) {
  App alice = register_user("alice");
  ASSERT_TRUE(alice);
  // Each call refuses one upload; without a user it applies to whoever uploads next.
  const auto refuse = [&](std::optional<std::int64_t> user) {
    server_.script<cm::UploadOneTimeKeys>(devserver::Script::error("no room for keys"), user);
  };

  // Bob has no user id yet, so the refusal can't be tied to him. Alice is registered before this,
  // or her upload would take it.
  refuse(std::nullopt);
  App bob = register_user("bob");
  ASSERT_TRUE(bob);
  // The server knows bob's identity but has no one-time key to hand out, because his upload was
  // refused.
  EXPECT_FALSE(request<sm::KeyBundle>(alice, cm::ClaimKeys{bob->user_id()}).one_time_key);
  ASSERT_EQ(server_.drop_connections(bob->user_id()), 1u);
  ASSERT_EQ(error_text(run(bob->reconnect(ws()))), "(succeeded)");
  // One refused upload at registration and one accepted after the reconnect.
  EXPECT_EQ(uploads_from(server_, bob->user_id()), 2u);
  EXPECT_TRUE(request<sm::KeyBundle>(alice, cm::ClaimKeys{bob->user_id()}).one_time_key);
  EXPECT_TRUE(current(bob));
  // With nothing pending, keys_current sends no upload, so the count stays at 2.
  EXPECT_EQ(uploads_from(server_, bob->user_id()), 2u);

  // Two refusals: one for the upload in reset_keys, one for the new attempt that keys_current
  // makes while keys are pending.
  refuse(alice->user_id());
  refuse(alice->user_id());
  EXPECT_EQ(error_text(run(alice->reset_keys())), "server: no room for keys");
  EXPECT_EQ(error_text(run(alice->keys_current())), "server: no room for keys");
  // Kept for its identity, which is already the one from the reset; the bundle claimed after the
  // restore must show the same.
  const auto nothing = request<sm::KeyBundle>(bob, cm::ClaimKeys{alice->user_id()});
  EXPECT_FALSE(nothing.one_time_key);

  // Saved now, the keys still pending survive the restart.
  const Bytes key(32, 9);
  auto blob = run(alice->save(key));
  ASSERT_TRUE(blob.ok()) << blob.error().text();
  auto restored = run(MessengerApp::restore(ws(), *blob, key));
  ASSERT_TRUE(restored.ok()) << restored.error().text();
  App again = std::move(restored).value();
  // Four uploads: registration, the refused one of the reset, the refused one of keys_current, and
  // the accepted one at the restored session's sign-in.
  EXPECT_EQ(uploads_from(server_, alice->user_id()), 4u);
  const auto bundle = request<sm::KeyBundle>(bob, cm::ClaimKeys{alice->user_id()});
  ASSERT_TRUE(bundle.one_time_key);
  // The restored session published keys for the identity from the reset and did not make another
  // one.
  EXPECT_EQ(bundle.identity, nothing.identity);
  EXPECT_TRUE(current(again));
  EXPECT_EQ(uploads_from(server_, alice->user_id()), 4u);
}

TEST_F(SignIn, ThroughTheIdentityProviderWithPkce) {
  auto config = run(MessengerApp::auth_config(ws()));
  ASSERT_TRUE(config.ok()) << error_text(config);
  EXPECT_EQ(*config, (UiAuthConfig{true, true}));

  auto started = run(MessengerApp::begin_sign_in(ws(), kRedirect));
  ASSERT_TRUE(started.ok()) << error_text(started);
  EXPECT_EQ(started->state.size(), 22u);
  EXPECT_EQ(started->verifier.size(), 43u);
  const std::string code = authorize(server_.port(), server_.http_url(), *started, "carol");

  // The code is redeemed with the verifier from the same begin_sign_in, which the caller has to
  // keep in between.
  auto signed_in = run(MessengerApp::sign_in_ov(ws(), code, started->verifier, kRedirect));
  ASSERT_TRUE(signed_in.ok()) << error_text(signed_in);
  App carol = std::move(signed_in).value();
  EXPECT_EQ(carol->handle(), "carol");
  EXPECT_EQ(server_.user_id("carol"), carol->user_id());
  // A new account takes this device's identity, and its keys are published.
  EXPECT_TRUE(current(carol));
  EXPECT_EQ(uploads_from(server_, carol->user_id()), 1u);

  // The code redeems once.
  EXPECT_EQ(error_text(run(MessengerApp::sign_in_ov(ws(), code, started->verifier, kRedirect))),
            "server: invalid or expired sign-in code");

  // Signing in again keeps the account's identity: the new device's keys are
  // not published, and it does not hold the current keys.
  auto next = run(MessengerApp::begin_sign_in(ws(), kRedirect));
  ASSERT_TRUE(next.ok()) << error_text(next);
  const std::string second_code = authorize(server_.port(), server_.http_url(), *next, "carol");
  auto second = run(MessengerApp::sign_in_ov(ws(), second_code, next->verifier, kRedirect));
  ASSERT_TRUE(second.ok()) << error_text(second);
  EXPECT_EQ((*second)->user_id(), carol->user_id());
  EXPECT_FALSE(current(*second));
  // Still the first device's single upload, even though keys_current was asked on the second.
  EXPECT_EQ(uploads_from(server_, carol->user_id()), 1u);
}

TEST_F(SignIn, AServerWithoutTheIdentityProvider) {
  // Two answers, because auth_config and begin_sign_in below each ask the server for its settings
  // once.
  for (int i = 0; i < 2; ++i) {
    server_.script<cm::AuthConfig>(
        devserver::Script::answer(sm::AuthConfig{std::nullopt, "", "", false}));
  }
  auto config = run(MessengerApp::auth_config(ws()));
  ASSERT_TRUE(config.ok()) << error_text(config);
  EXPECT_EQ(*config, (UiAuthConfig{false, false}));
  EXPECT_EQ(error_text(run(MessengerApp::begin_sign_in(ws(), kRedirect))),
            "server: this server isn't set up for Orvek sign-in");

  // A reply of the wrong type is an error and is not read as settings with everything off.
  server_.script<cm::AuthConfig>(devserver::Script::answer(sm::Ok{}));
  EXPECT_EQ(error_text(run(MessengerApp::auth_config(ws()))), "unexpected reply: Ok");
  const std::string unreachable = "ws://127.0.0.1:1/ws";
  // Only the prefix is compared, as the rest of the text describes the failed connection and may
  // differ between systems.
  EXPECT_EQ(error_text(run(MessengerApp::auth_config(unreachable))).rfind("connection: ", 0), 0u);
}

}  // namespace
}  // namespace vel::session::e2e
