// Sign-in, the mock identity provider, and the account's keys.

#include <atomic>
#include <cstdio>
#include <string>

#include "devserver/sqlite.hpp"
#include "devserver/util.hpp"
#include "tests/devserver/fixture.hpp"

namespace vel::devserver::testing {
namespace {

using SignIn = DevserverTest;

TEST_F(SignIn, RegisteredTokenSignsInANewConnectionAndBadTokensAreRefused) {
  User alice = sign_up("alice");
  EXPECT_GT(alice.id, 0);
  EXPECT_EQ(alice.token.size(), 43u);

  // A second socket for the same account: the token alone signs it in while the first connection
  // stays open.
  auto second = connect();
  const auto in = second->request_as<sm::LoggedIn>(cm::Login{alice.token});
  EXPECT_EQ(in.user, alice.id);
  EXPECT_EQ(in.handle, "alice");
  // Being signed in belongs to the connection, so even the token that has just worked is refused
  // here, and so is registering a new account.
  EXPECT_EQ(second->request_error(cm::Login{alice.token}), "already signed in");
  EXPECT_EQ(second->request_error(cm::Register{"other", identity("o")}), "already signed in");

  auto stranger = connect();
  EXPECT_EQ(stranger->request_error(cm::Login{"not-a-token"}), "invalid token");
  // One character added to a valid token must break it, so matching the stored token as a prefix
  // of the input is not enough.
  EXPECT_EQ(stranger->request_error(cm::Login{alice.token + "x"}), "invalid token");
  // The refused logins left the socket open but not signed in, which is why this request still
  // gets an answer.
  EXPECT_EQ(stranger->request_error(cm::MyServers{}), "not signed in");
}

TEST_F(SignIn, HandlesAreUniqueAndWellFormed) {
  // Takes the name first, so that the well-formed "alice" in the list below fails as a duplicate.
  sign_up("alice");
  auto ws = connect();
  // The run of 33 letters is one over the limit, as the 32 letters accepted at the end show. The
  // explicit length 5 keeps the embedded NUL and the x after it; without it the string would stop
  // at "nul" and look well formed.
  for (const std::string& handle : std::vector<std::string>{
           "alice", "", "Alice", "a b", "a@b", std::string(33, 'a'), std::string("nul\0x", 5)}) {
    SCOPED_TRACE(handle);
    const std::string error = ws->request_error(cm::Register{handle, identity("x")});
    EXPECT_NE(error.find("handle"), std::string::npos) << error;
  }
  // The handle is well formed and free, so the empty first field of the identity is what gets
  // refused.
  EXPECT_EQ(ws->request_error(cm::Register{"carol", {"", "c", "w", "s"}}),
            "the identity is incomplete");
  // The longest handle that is accepted. It goes through on the same socket, so none of the
  // refusals above signed it in or closed it.
  ws->request_as<sm::Registered>(cm::Register{std::string(32, 'z'), identity("z")});
}

TEST_F(SignIn, NothingButSignInIsServedBeforeIt) {
  User alice = sign_up("alice");
  // The channel exists and alice is in it, so the refusals below can't come from a bad channel id.
  const Community c = make_community(alice);
  auto ws = connect();
  auto refused = [&](const wire::ClientMsg& request) {
    SCOPED_TRACE(wire::variant_name(request));
    EXPECT_EQ(ws->request_error(request), "not signed in");
  };
  refused(cm::MyServers{});
  refused(cm::ChannelInfo{c.channel});
  // The message names alice, a real member, as its sender. What counts is the connection, which
  // has no user yet.
  refused(cm::SendChannel{sealed(c.channel, 1, alice.id, "hi"), false});
  refused(cm::History{c.channel, std::nullopt, 10});
  refused(cm::GetKeyBackup{});
  refused(cm::UploadOneTimeKeys{{}});
  refused(cm::DmThreads{});
  refused(cm::CreateServer{"x"});
  // A client needs these settings to start signing in, so this request is answered on a connection
  // that has no user.
  const auto config = ws->request_as<sm::AuthConfig>(cm::AuthConfig{});
  EXPECT_EQ(config.client_id, "veyra-devserver");
  EXPECT_EQ(config.authorize_url, server_.http_url() + "/oauth/authorize");
  EXPECT_TRUE(config.dev_register);
  // Nothing was sent to the channel.
  EXPECT_TRUE(
      alice.ws->request_as<sm::History>(cm::History{c.channel, std::nullopt, 10}).messages.empty());
}

TEST_F(SignIn, ABannedAccountIsCutOffAndRefusedWithBannedText) {
  User alice = sign_up("alice");
  // The ban is made on the server object, not by a request. The open connection first gets the
  // notice with the reason and is then closed.
  server_.ban(alice.id, "spam");
  const auto notice = alice.ws->push_of<sm::AccountBanned>();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->reason, "spam");
  EXPECT_TRUE(alice.ws->wait_closed());

  auto again = connect();
  // The token is still recognised after the ban: the reply carries the reason instead of "invalid
  // token".
  const std::string error = again->request_error(cm::Login{alice.token});
  EXPECT_EQ(error, "This account has been banned: spam");
  // Neither the closed socket nor the refused login may count as a connection of alice, so her
  // count has to reach zero.
  EXPECT_TRUE(server_.wait_for_connections(alice.id, 0, kWait));
}

TEST(SignInStore, AccountsOutliveTheServerInADatabaseFile) {
  ServerOptions options;
  options.db_path = ::testing::TempDir() + "devserver-accounts.db";
  // A file left by an interrupted run could already hold an "alice" and make create_account fail.
  std::remove(options.db_path.c_str());
  Account alice;
  {
    // The inner scope destroys the first server before the second opens the same file. Apart from
    // the file, only the id and token copied into alice are carried over.
    TestServer first(options);
    alice = first.create_account("alice", identity("alice"));
  }
  TestServer second(options);
  auto ws = WsClient::connect(second.port());
  EXPECT_EQ(ws->request_as<sm::LoggedIn>(cm::Login{alice.token}).user, alice.user);
  EXPECT_EQ(second.user_id("alice"), alice.user);
  std::remove(options.db_path.c_str());
}

TEST(SignInStore, ADatabaseFileIsWrittenAheadAndAnInMemoryOneIsNot) {
  const std::string path = ::testing::TempDir() + "devserver-journal.db";
  std::remove(path.c_str());
  struct Case {
    std::string path;
    std::string journal_mode;
    std::int64_t synchronous;  // 1 NORMAL, 2 FULL (SQLite's default)
  };
  // SQLite can't use a write-ahead log for an in-memory database and reports "memory" there, so
  // that case also keeps the default synchronous level.
  const Case cases[] = {{path, "wal", 1}, {":memory:", "memory", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Database db(c.path);
    Statement& mode = db.sql("PRAGMA journal_mode");
    ASSERT_TRUE(mode.step());
    EXPECT_EQ(mode.text(0), c.journal_mode);
    mode.exec();
    Statement& sync = db.sql("PRAGMA synchronous");
    ASSERT_TRUE(sync.step());
    EXPECT_EQ(sync.int64(0), c.synchronous);
    sync.exec();
  }
  std::remove(path.c_str());
}

// The identity provider's redirect, and SignInOv redeeming its code. The
// verifier and challenge are the example pair of RFC 7636.
class IdentityProvider : public DevserverTest {
 protected:
  // The challenge is the unpadded base64url form of the verifier's SHA-256 hash, so under S256
  // this pair has to stay together: changing one constant alone makes each redemption fail.
  static constexpr const char* kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  static constexpr const char* kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
  const std::string redirect = "http://127.0.0.1:5555/callback";

  // The defaults make a request the provider accepts, so a test changes one part at a time. The
  // redirect is percent-encoded because its own ? and = would otherwise be read as part of this
  // query. login_hint decides the handle of the account, "carol".
  std::string authorize_target(const std::string& redirect_uri, const std::string& method = "S256",
                               const std::string& client = "veyra-devserver") {
    return "/oauth/authorize?response_type=code&client_id=" + client +
           "&redirect_uri=" + percent_encode(redirect_uri) + "&scope=openid%20profile&state=st-1" +
           "&code_challenge=" + kChallenge + "&code_challenge_method=" + method +
           "&login_hint=carol";
  }

  // A fresh code from the provider for `redirect`.
  std::string new_code() {
    // The redirect is inspected, not followed, since nothing needs to listen on port 5555. From
    // "...callback?code=abc&state=st-1" the code is what lies between the prefix and the next &,
    // here "abc".
    const HttpReply r = http_get(server_.port(), authorize_target(redirect));
    EXPECT_EQ(r.status, 302u);
    const std::string prefix = redirect + "?code=";
    EXPECT_EQ(r.location.rfind(prefix, 0), 0u) << r.location;
    const std::size_t end = r.location.find('&', prefix.size());
    EXPECT_EQ(r.location.substr(end), "&state=st-1");
    return r.location.substr(prefix.size(), end - prefix.size());
  }
};

TEST_F(IdentityProvider, CodesRedeemOnceWithTheRightVerifierAndRedirect) {
  auto ws = connect();
  const std::string first = new_code();
  // The wrong verifier is as long as the right one, so it is the comparison with the challenge
  // that fails, not a check of the length.
  EXPECT_EQ(
      ws->request_error(cm::SignInOv{first, std::string(43, 'a'), redirect, identity("c"), true}),
      "the code verifier does not match the code challenge");
  // The failed attempt has used the code up: the right verifier comes too late.
  EXPECT_EQ(ws->request_error(cm::SignInOv{first, kVerifier, redirect, identity("c"), true}),
            "invalid or expired sign-in code");
  // Needs a new code, as the first is spent. The redirect differs from the authorized one just in
  // its port.
  EXPECT_EQ(ws->request_error(cm::SignInOv{new_code(), kVerifier, "http://127.0.0.1:5556/callback",
                                           identity("c"), true}),
            "redirect_uri does not match the authorization request");

  // The refusals above made no account and left the socket not signed in, so this one still counts
  // as new.
  const auto in = ws->request_as<sm::SignedIn>(
      cm::SignInOv{new_code(), kVerifier, redirect, identity("c"), true});
  EXPECT_EQ(in.handle, "carol");
  EXPECT_TRUE(in.new_account);
  EXPECT_FALSE(in.identity_kept);
  EXPECT_FALSE(in.has_backup);
  ws->request_as<sm::Ok>(cm::SetKeyBackup{bytes_of("sealed")});

  // The same provider account again: the account and its identity are kept.
  auto other = connect();
  // Offers identity d but asks to keep the old one, so c stays in place. The backup stored above
  // is what turns has_backup true.
  const auto again = other->request_as<sm::SignedIn>(
      cm::SignInOv{new_code(), kVerifier, redirect, identity("d"), true});
  EXPECT_EQ(again.user, in.user);
  EXPECT_FALSE(again.new_account);
  EXPECT_TRUE(again.identity_kept);
  EXPECT_TRUE(again.has_backup);
  EXPECT_EQ(other->request_as<sm::Identity>(cm::GetIdentity{in.user}).identity, identity("c"));
  connect()->request_as<sm::LoggedIn>(cm::Login{again.token});

  // keep_identity false replaces it.
  auto third = connect();
  // Still the same account, as the lookup by in.user shows, but e now takes the place of c.
  EXPECT_FALSE(third
                   ->request_as<sm::SignedIn>(
                       cm::SignInOv{new_code(), kVerifier, redirect, identity("e"), false})
                   .identity_kept);
  EXPECT_EQ(third->request_as<sm::Identity>(cm::GetIdentity{in.user}).identity, identity("e"));
}

TEST_F(IdentityProvider, AuthorizeRefusesForeignRedirectsAndAsksForS256) {
  for (const std::string uri :
       {"https://127.0.0.1:5555/callback", "http://example.com/callback",
        "http://127.0.0.1.example.com/callback", "http://127.0.0.1:5555/other",
        "http://127.0.0.1:5555/callback?x=1", "http://localhost:99999/callback"}) {
    SCOPED_TRACE(uri);
    const HttpReply r = http_get(server_.port(), authorize_target(uri));
    // A redirect that isn't accepted can't be used to report the error either, so the answer is a
    // plain 400 without a Location.
    EXPECT_EQ(r.status, 400u);
    EXPECT_TRUE(r.location.empty());
  }
  EXPECT_EQ(http_get(server_.port(), authorize_target(redirect, "S256", "someone-else")).status,
            400u);

  // Here the client and redirect are accepted, so the error travels back through the redirect,
  // together with the state the client sent.
  const HttpReply plain = http_get(server_.port(), authorize_target(redirect, "plain"));
  EXPECT_EQ(plain.status, 302u);
  EXPECT_EQ(plain.location.rfind(redirect + "?error=invalid_request&", 0), 0u) << plain.location;
  EXPECT_NE(plain.location.find("&state=st-1"), std::string::npos);

  // A loopback redirect may leave out the port. The response type and challenge are missing, so
  // the provider redirects with an error and gives no code.
  EXPECT_EQ(http_get(server_.port(), "/oauth/authorize?client_id=veyra-devserver&redirect_uri=" +
                                         percent_encode("http://localhost/callback"))
                .location.rfind("http://localhost/callback?error=invalid_request", 0),
            0u);
}

// ------------------------------------------------------------------ keys

using Keys = DevserverTest;

TEST_F(Keys, ClaimTakesOneTimeKeysInOrderThenTheFallback) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  const wire::OneTimeKey k1{"k1", "key1", "s1", false};
  const wire::OneTimeKey k2{"k2", "key2", "s2", false};
  const wire::OneTimeKey old_fallback{"f0", "fb0", "s", true};
  const wire::OneTimeKey fallback{"f1", "fb1", "s", true};
  // The last field marks a fallback key. Two are uploaded, and the later one replaces the earlier,
  // so f0 is not handed out below.
  bob.ws->request_as<sm::Ok>(cm::UploadOneTimeKeys{{k1, old_fallback, k2, fallback}});

  std::vector<std::optional<wire::OneTimeKey>> claimed;
  // Four claims against two one-time keys: the first two use up k1 and k2, and the last two both
  // get f1, because claiming a fallback doesn't consume it.
  for (int i = 0; i < 4; ++i) {
    const auto bundle = alice.ws->request_as<sm::KeyBundle>(cm::ClaimKeys{bob.id});
    EXPECT_EQ(bundle.user, bob.id);
    EXPECT_EQ(bundle.identity, identity("bob"));
    claimed.push_back(bundle.one_time_key);
  }
  EXPECT_EQ(claimed, (std::vector<std::optional<wire::OneTimeKey>>{k1, k2, fallback, fallback}));

  // A new identity makes the old device's keys useless: they are gone.
  bob.ws->request_as<sm::Ok>(cm::ResetIdentity{identity("bob2")});
  const auto after = alice.ws->request_as<sm::KeyBundle>(cm::ClaimKeys{bob.id});
  EXPECT_EQ(after.identity, identity("bob2"));
  EXPECT_FALSE(after.one_time_key);
  EXPECT_EQ(alice.ws->request_error(cm::ClaimKeys{bob.id + 100}), "no such user");
  EXPECT_EQ(alice.ws->request_error(cm::GetIdentity{bob.id + 100}), "no such user");
}

// Claims on one user's keys, per claimer, come in a burst of ten and then one
// each six seconds of the server's clock; the refusal takes no key.
class KeyClaims : public DevserverTest {
 protected:
  // Makes the clock first and delegates, because the base class needs it in its options before
  // now_ exists.
  KeyClaims() : KeyClaims(std::make_shared<std::atomic<std::int64_t>>(1'700'000'000'000)) {}
  explicit KeyClaims(std::shared_ptr<std::atomic<std::int64_t>> now)
      : DevserverTest(clocked(now)), now_(std::move(now)) {}
  static ServerOptions clocked(const std::shared_ptr<std::atomic<std::int64_t>>& now) {
    ServerOptions options;
    // The clock is atomic so that the server may read it from a thread of its own while the test
    // moves it.
    options.clock = [now] {
      return now->load();
    };
    return options;
  }
  void advance(std::int64_t ms) { now_->fetch_add(ms); }

  std::shared_ptr<std::atomic<std::int64_t>> now_;
};

TEST_F(KeyClaims, ABurstOnOneUserIsCutOffAndNobodyElseIsHeldBack) {
  User alice = sign_up("alice");
  User bob = sign_up("bob");
  User carol = sign_up("carol");
  std::vector<wire::OneTimeKey> keys;
  // Numbered ids show which key a claim took, and so whether a refused claim used one up.
  for (int i = 0; i < 30; ++i)
    keys.push_back({"k" + std::to_string(i), "key", "sig", false});
  bob.ws->request_as<sm::Ok>(cm::UploadOneTimeKeys{keys});
  carol.ws->request_as<sm::Ok>(cm::UploadOneTimeKeys{keys});

  const std::string refused = "too many key claims for this user: try again later";
  // The clock stands still here, so these ten claims are the whole burst and take k0 to k9.
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(alice.ws->request_as<sm::KeyBundle>(cm::ClaimKeys{bob.id}).one_time_key->id,
              "k" + std::to_string(i));
  }
  EXPECT_EQ(alice.ws->request_error(cm::ClaimKeys{bob.id}), refused);
  // Other targets, other claimers and the user's own keys are not affected.
  alice.ws->request_as<sm::KeyBundle>(cm::ClaimKeys{carol.id});
  // Getting k10 rather than k11 proves that the refused claim took no key.
  EXPECT_EQ(carol.ws->request_as<sm::KeyBundle>(cm::ClaimKeys{bob.id}).one_time_key->id, "k10");
  // Twelve is more than the burst, so the owner is exempt from the limit. These claims take k11 to
  // k22, which is why alice gets k23 next.
  for (int i = 0; i < 12; ++i)
    bob.ws->request_as<sm::KeyBundle>(cm::ClaimKeys{bob.id});

  // One more claim each interval, and no more.
  advance(5'999);
  // At 5,999 ms the interval is one short. The refusal doesn't start the wait again, as one more
  // millisecond is enough.
  EXPECT_EQ(alice.ws->request_error(cm::ClaimKeys{bob.id}), refused);
  advance(1);
  EXPECT_EQ(alice.ws->request_as<sm::KeyBundle>(cm::ClaimKeys{bob.id}).one_time_key->id, "k23");
  EXPECT_EQ(alice.ws->request_error(cm::ClaimKeys{bob.id}), refused);
  // Once a minute, as a client re-syncing a thread would, is never refused.
  for (int i = 0; i < 20; ++i) {
    // A minute is ten intervals, so one claim a pass can't run out of allowance. The keys do run
    // out: k24 to k29 serve six passes, and the rest still get a bundle.
    advance(60'000);
    alice.ws->request_as<sm::KeyBundle>(cm::ClaimKeys{bob.id});
  }
}

TEST_F(Keys, TheBackupSlotHoldsOneOpaqueBlob) {
  User alice = sign_up("alice");
  EXPECT_FALSE(alice.ws->request_as<sm::KeyBackup>(cm::GetKeyBackup{}).data);
  // An empty blob is still a backup: the reply then holds zero bytes, which differs from the
  // absent data before the first store and after the delete.
  alice.ws->request_as<sm::Ok>(cm::SetKeyBackup{{}});
  EXPECT_EQ(alice.ws->request_as<sm::KeyBackup>(cm::GetKeyBackup{}).data, wire::Bytes{});
  alice.ws->request_as<sm::Ok>(cm::SetKeyBackup{bytes_of("second")});
  EXPECT_EQ(alice.ws->request_as<sm::KeyBackup>(cm::GetKeyBackup{}).data, bytes_of("second"));
  alice.ws->request_as<sm::Ok>(cm::DeleteKeyBackup{});
  EXPECT_FALSE(alice.ws->request_as<sm::KeyBackup>(cm::GetKeyBackup{}).data);
  alice.ws->request_as<sm::Ok>(cm::RegisterPush{"ovc_endpoint", "", "", {1, 2}, {}, "00ff"});
  alice.ws->request_as<sm::Ok>(cm::UnregisterPush{"ovc_endpoint"});
}

}  // namespace
}  // namespace vel::devserver::testing
