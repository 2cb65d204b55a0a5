/*
 * Checks the client helpers for sign-in addresses, random text, bot credentials, webhook posts and
 * silent messages against exact expected results. Tests that need known or failing randomness hold
 * a ScriptedRandom, which swaps the random source until its scope ends and can feed draws from one
 * shared queue. Binary formats are checked from both sides: small readers walk a bot credential
 * with a shared position, while webhook records are written with wire::Writer and handed to
 * webhook_post_of. A parsed post then goes through webhook_envelope, whose leading marker
 * neutralise_hook_marker disarms.
 */
#include <algorithm>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/client/bot_helpers.hpp"
#include "core/client/content_helpers.hpp"
#include "core/client/signin_helpers.hpp"
#include "core/crypto/device.hpp"
#include "core/crypto/encoding.hpp"
#include "core/crypto/random.hpp"
#include "core/wire/writer.hpp"

namespace vel::client {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ------------------------------------------------------- scripted randomness

// The random source hands out these byte strings in order, one per draw; a
// draw of another size, or an empty script, fails like a broken generator.
std::deque<Bytes>& scripted_draws() {
  // The source function gets nothing but the output buffer, so the script has to live where it can
  // be reached without a context argument.
  static std::deque<Bytes> draws;
  return draws;
}

bool scripted_source(std::span<std::uint8_t> out) {
  auto& draws = scripted_draws();
  // The size is checked before anything is copied or popped, so a refused draw leaves the script
  // as it was.
  if (draws.empty() || draws.front().size() != out.size())
    return false;
  std::copy(draws.front().begin(), draws.front().end(), out.begin());
  draws.pop_front();
  return true;
}

bool failing_source(std::span<std::uint8_t>) {
  return false;
}

// Installs a random source for the length of a scope. It must stay alive across the calls under
// test, because its destructor puts back the source that was there before.
class ScriptedRandom {
 public:
  explicit ScriptedRandom(std::vector<Bytes> draws) {
    // The script is filled before the source is installed, so a first draw finds it ready.
    scripted_draws().assign(draws.begin(), draws.end());
    previous_ = crypto::set_random_source_override_for_testing(&scripted_source);
  }
  explicit ScriptedRandom(crypto::RandomSourceOverride fn) {
    previous_ = crypto::set_random_source_override_for_testing(fn);
  }
  ~ScriptedRandom() {
    // The scripted source is taken out of use before its queue is emptied.
    crypto::set_random_source_override_for_testing(previous_);
    scripted_draws().clear();
  }
  // A copy would run the destructor twice, restoring the source and clearing the script while the
  // other object still relies on them.
  ScriptedRandom(const ScriptedRandom&) = delete;
  ScriptedRandom& operator=(const ScriptedRandom&) = delete;

 private:
  crypto::RandomSourceOverride previous_ = nullptr;
};

Bytes unb64url(std::string_view text) {
  auto b = crypto::base64url_decode(text);
  EXPECT_TRUE(b.has_value()) << text;
  // Bad input is recorded as a failure and becomes an empty string of bytes, so the calling test
  // goes on without reading an absent value.
  return b.value_or(Bytes{});
}

// Padding is refused because '=' is not in the set. An empty string passes, which RandomText needs
// for a length of 0.
bool is_url_safe_base64(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

// The value of `key` in the query of `url` (still percent-encoded).
std::string query_value(std::string_view url, std::string_view key) {
  // The bracketed results tell a missing query or key apart from a key whose value is empty, which
  // returns "". The empty scope case depends on that difference.
  const auto q = url.find('?');
  if (q == std::string_view::npos)
    return "<no query>";
  std::string_view query = url.substr(q + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    // The whole key is compared, so looking for "code_challenge" does not stop at
    // "code_challenge_method".
    if (pair.substr(0, eq) == key)
      return std::string(pair.substr(eq + 1));
    if (amp == std::string_view::npos)
      break;
    query.remove_prefix(amp + 1);
  }
  return "<absent>";
}

// RFC 7636, Appendix B.
constexpr std::string_view kRfcVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
// The S256 challenge is the unpadded base64url form of the SHA-256 of the verifier's 43 ASCII
// characters, not of the 32 bytes they decode to.
constexpr std::string_view kRfcChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

// The client id is optional because an absent id and an empty one lead to different results in
// build_sign_in_url.
wire::server_msg::AuthConfig auth_config(std::optional<std::string> client_id,
                                         std::string scope = "openid profile") {
  wire::server_msg::AuthConfig c;
  c.client_id = std::move(client_id);
  c.authorize_url = "https://id.example.org/oauth2/authorize";
  c.scope = std::move(scope);
  return c;
}

// ------------------------------------------------------------ sign-in address

TEST(SignInUrl, WholeAddressWithTheRfcVerifier) {
  const Bytes state_bytes(16, 0xfb);  // "-_" heavy: every 6-bit group is 62 or 63
  // The order matters: the verifier's 32 bytes are drawn first, then the 16 of the state. Drawing
  // them the other way round would fail on the size check in scripted_source.
  ScriptedRandom random({unb64url(kRfcVerifier), state_bytes});

  auto start = build_sign_in_url(auth_config("veyra-desktop"), "http://127.0.0.1:53682/callback");
  ASSERT_TRUE(start.ok()) << start.error().text();

  EXPECT_EQ(start->verifier, kRfcVerifier);
  EXPECT_EQ(start->state, crypto::base64url_encode(state_bytes));
  EXPECT_EQ(start->url,
            "https://id.example.org/oauth2/authorize?response_type=code&client_id=veyra-desktop"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A53682%2Fcallback&scope=openid%20profile"
            "&state=" +
                start->state + "&code_challenge=" + std::string(kRfcChallenge) +
                "&code_challenge_method=S256");
}

// Letters, digits and "-._~" stay as they are; other bytes become '%' and two uppercase hex
// digits. Encoding works on bytes, so the two-byte "\xc3\xa9" gives "%C3%A9", and a space gives
// "%20" rather than '+'. A '%' is encoded too, so a value that is already encoded would be encoded
// again.
TEST(SignInUrl, PercentEncodingOfValues) {
  struct Case {
    std::string scope;
    std::string encoded;
  };
  const std::vector<Case> cases = {
      {"openid", "openid"},
      {"a b", "a%20b"},
      {"A-Z.a_z~09", "A-Z.a_z~09"},
      {"x+y&z=1?#/", "x%2By%26z%3D1%3F%23%2F"},
      {"caf\xc3\xa9", "caf%C3%A9"},
      {"%", "%25"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto start = build_sign_in_url(auth_config("id", c.scope), "r");
    ASSERT_TRUE(start.ok());
    EXPECT_EQ(query_value(start->url, "scope"), c.encoded) << c.scope;
  }
}

// An absent client id is an error, but an empty one is accepted and sent as an empty parameter.
TEST(SignInUrl, ClientIdMissingOrEmpty) {
  auto missing = build_sign_in_url(auth_config(std::nullopt), "http://127.0.0.1:1/callback");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), ClientError::Kind::Server);
  EXPECT_EQ(missing.error().text(), "server: this server isn't set up for Orvek sign-in");

  auto empty = build_sign_in_url(auth_config(""), "http://127.0.0.1:1/callback");
  ASSERT_TRUE(empty.ok());
  EXPECT_NE(empty->url.find("&client_id=&redirect_uri="), std::string::npos) << empty->url;
}

TEST(SignInUrl, FreshStateAndVerifierEachTime) {
  auto a = build_sign_in_url(auth_config("id"), "r");
  auto b = build_sign_in_url(auth_config("id"), "r");
  ASSERT_TRUE(a.ok() && b.ok());
  for (const auto* s : {&*a, &*b}) {
    // Unpadded base64 carries 6 bits per character: 16 bytes are 128 bits and need 22 characters,
    // and 32 bytes are 256 bits and need 43.
    EXPECT_EQ(s->state.size(), 22u);
    EXPECT_EQ(s->verifier.size(), 43u);
    EXPECT_TRUE(is_url_safe_base64(s->state)) << s->state;
    EXPECT_TRUE(is_url_safe_base64(s->verifier)) << s->verifier;
    // The challenge in the address belongs to this verifier.
    EXPECT_EQ(
        query_value(s->url, "code_challenge"),
        crypto::base64url_encode(crypto::sha256(
            {reinterpret_cast<const std::uint8_t*>(s->verifier.data()), s->verifier.size()})));
  }
  EXPECT_NE(a->state, b->state);
  EXPECT_NE(a->verifier, b->verifier);
}

TEST(RandomText, LengthsAndAlphabet) {
  for (std::size_t n : {0u, 1u, 2u, 3u, 16u, 32u, 100u}) {
    const std::string t = random_text(n);
    // Adding 5 before dividing rounds up. One byte gives 13 / 6 = 2 characters, 16 bytes give 133
    // / 6 = 22, and 0 bytes give 0.
    EXPECT_EQ(t.size(), (n * 8 + 5) / 6) << n;
    EXPECT_TRUE(is_url_safe_base64(t)) << t;
    EXPECT_EQ(unb64url(t).size(), n);
  }
}

// random_text returns a plain string with no room for an error, so a failed draw has to surface as
// an exception.
TEST(RandomText, BrokenGeneratorIsFatal) {
  ScriptedRandom random(&failing_source);
  EXPECT_THROW(random_text(16), crypto::RandomSourceFailure);
}

// ------------------------------------------------------------ bot credential

// Reads a MessagePack array of byte values, each in its shortest unsigned
// form, under the shortest array header; advances `at`.
Bytes read_byte_array(const Bytes& b, std::size_t& at) {
  std::size_t n = 0;
  // Reads go through at(), so input that ends too early throws and fails the test instead of
  // reading past the end.
  const std::uint8_t m = b.at(at++);
  // Up to 15 elements, the count sits in the low four bits of the header byte.
  if ((m & 0xf0) == 0x90) {
    n = m & 0x0f;
  } else if (m == 0xdc) {
    // Longer counts follow the header in big-endian order: an array of 32 begins dc 00 20.
    n = static_cast<std::size_t>(b.at(at)) << 8 | b.at(at + 1);
    at += 2;
    EXPECT_GT(n, 15u) << "array16 header for a short array";
  } else if (m == 0xdd) {
    n = static_cast<std::size_t>(b.at(at)) << 24 | static_cast<std::size_t>(b.at(at + 1)) << 16 |
        static_cast<std::size_t>(b.at(at + 2)) << 8 | b.at(at + 3);
    at += 4;
    EXPECT_GT(n, 0xffffu) << "array32 header for a short array";
  } else {
    ADD_FAILURE() << "not an array header: " << int(m);
    return {};
  }
  Bytes out;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t v = b.at(at++);
    // Values up to 0x7f are their own encoding, and larger ones take a 0xcc prefix: 0x80 is
    // written cc 80. The value after the prefix must therefore be at least 0x80.
    if (v <= 0x7f) {
      out.push_back(v);
    } else {
      EXPECT_EQ(v, 0xcc) << "byte " << i << " is not a u8";
      const std::uint8_t x = b.at(at++);
      EXPECT_GE(x, 0x80) << "byte " << i << " not in its shortest form";
      out.push_back(x);
    }
  }
  return out;
}

void expect_str(const Bytes& b, std::size_t& at, std::string_view s) {
  // Handles the short string form alone, where the length is part of the first byte: the
  // 20-character token starts with 0xa0 | 20 = 0xb4. A failed ASSERT leaves this helper but not
  // the calling test, and `at` then stays where it was.
  ASSERT_LE(s.size(), 31u);
  ASSERT_EQ(b.at(at), 0xa0 | s.size());
  EXPECT_EQ(std::string(b.begin() + static_cast<long>(at) + 1,
                        b.begin() + static_cast<long>(at + 1 + s.size())),
            s);
  at += 1 + s.size();
}

// Undoes make_bot_secret layer by layer: the prefix, the base64url text, then a map holding the
// token, the key and the sealed device in a fixed order. Reading with one running position also
// proves that order.
TEST(BotSecret, DecodesToTokenKeyAndSealedDevice) {
  crypto::CryptoDevice device;
  const std::string token = "bot-token-0123456789";
  auto secret = make_bot_secret(device, token);
  ASSERT_TRUE(secret.ok()) << secret.error().text();

  const std::string& text = *secret;
  ASSERT_EQ(text.substr(0, 7), "ovbot1.");
  // Rules out padding and the two characters of the standard base64 alphabet that the URL-safe one
  // replaces.
  EXPECT_EQ(text.find_first_of("=+/"), std::string::npos);
  const Bytes enc = unb64url(std::string_view(text).substr(7));

  std::size_t at = 0;
  ASSERT_EQ(enc.at(at++), 0x83);  // a map of three entries
  expect_str(enc, at, "token");
  expect_str(enc, at, token);
  expect_str(enc, at, "key");
  const Bytes key = read_byte_array(enc, at);
  ASSERT_EQ(key.size(), 32u);
  expect_str(enc, at, "device");
  const Bytes sealed = read_byte_array(enc, at);
  // Nothing may follow the third entry.
  EXPECT_EQ(at, enc.size());

  // The device opens under the key that travels with it.
  auto opened =
      crypto::open_device_pickle(sealed, std::span<const std::uint8_t, 32>(key.data(), 32));
  ASSERT_TRUE(opened.ok()) << opened.error().text();
  EXPECT_EQ(opened->public_identity(), device.public_identity());

  // A second credential for the same device has a fresh key.
  auto again = make_bot_secret(device, token);
  ASSERT_TRUE(again.ok());
  EXPECT_NE(*again, text);
}

// Here the broken generator comes back as an error value, where random_text throws. The device is
// made before the failing source is installed, so the failure can come from the credential alone.
TEST(BotSecret, BrokenGeneratorIsAServerError) {
  crypto::CryptoDevice device;
  ScriptedRandom random(&failing_source);
  auto secret = make_bot_secret(device, "t");
  ASSERT_FALSE(secret.ok());
  EXPECT_EQ(secret.error().kind(), ClientError::Kind::Server);
  EXPECT_EQ(secret.error().text(), "server: OS random number generator failed");
}

// -------------------------------------------------------------- webhook posts

using Write = void (*)(wire::Writer&);

Bytes msgpack(Write write) {
  Bytes out;
  {
    // The writer's scope closes before the bytes are returned.
    wire::Writer w(out);
    write(w);
  }
  return out;
}

void hook_map(wire::Writer& w) {
  w.map_header(3);
  w.text("hook");
  w.sint(5);
  w.text("name");
  w.text("Build bot");
  w.text("text");
  w.text("deployed \"v2\"\n");
}

// The nonce is left untouched and the signature is the literal word, which together mark a record
// as a webhook post. Tests change one of them at a time to see the record refused.
wire::ChannelCiphertext webhook_record(Bytes ciphertext) {
  wire::ChannelCiphertext r;
  r.channel = 12;
  r.epoch = 3;
  r.sender = 0;
  r.ciphertext = std::move(ciphertext);
  r.signature = "webhook";
  return r;
}

const HookPost kPost{5, "Build bot", "deployed \"v2\"\n"};

// A post may be a map with its keys in any order or an array in the order hook, name, text. All
// three fields must be present with the right type; otherwise there is no post at all, not a
// partly filled one.
TEST(WebhookPost, ReadFromTheRecord) {
  struct Case {
    const char* name;
    Write write;
    std::optional<HookPost> expected;
  };
  const std::vector<Case> cases = {
      {"map", hook_map, kPost},
      {"map in another order with an unknown key",
       [](wire::Writer& w) {
         w.map_header(4);
         w.text("text");
         w.text("deployed \"v2\"\n");
         w.text("colour");
         // The unknown key holds an array with a number and an empty map inside, so skipping it
         // must consume the nested values too. Stopping early would take one of them for the next
         // key.
         w.array_header(2);
         w.uint(1);
         w.map_header(0);
         w.text("name");
         w.text("Build bot");
         w.text("hook");
         w.uint(5);
       },
       kPost},
      {"array",
       [](wire::Writer& w) {
         w.array_header(3);
         // A negative hook id and an empty text are both valid values.
         w.sint(-7);
         w.text("n");
         w.text("");
       },
       HookPost{-7, "n", ""}},
      {"bytes after the value",
       [](wire::Writer& w) {
         hook_map(w);
         // Reading stops after one complete value, so what follows it does not matter.
         w.nil();
         w.text("junk");
       },
       kPost},
      {"text missing",
       [](wire::Writer& w) {
         w.map_header(2);
         w.text("hook");
         w.uint(5);
         w.text("name");
         w.text("Build bot");
       },
       std::nullopt},
      {"hook missing",
       [](wire::Writer& w) {
         w.map_header(2);
         w.text("name");
         w.text("n");
         w.text("text");
         w.text("t");
       },
       std::nullopt},
      {"repeated key",
       [](wire::Writer& w) {
         w.map_header(4);
         w.text("hook");
         w.uint(5);
         w.text("name");
         w.text("a");
         w.text("text");
         w.text("t");
         // Every field is present, yet the second "hook" makes the record invalid: neither 5 nor 6
         // wins.
         w.text("hook");
         w.uint(6);
       },
       std::nullopt},
      {"short array",
       [](wire::Writer& w) {
         w.array_header(2);
         w.uint(5);
         w.text("n");
       },
       std::nullopt},
      {"hook not an integer",
       [](wire::Writer& w) {
         w.array_header(3);
         // A number written as text is not converted.
         w.text("5");
         w.text("n");
         w.text("t");
       },
       std::nullopt},
      {"not a record", [](wire::Writer& w) { w.text("hello"); }, std::nullopt},
      {"empty", [](wire::Writer&) {}, std::nullopt},
      {"unknown key nested past the depth limit",
       [](wire::Writer& w) {
         w.map_header(4);
         w.text("x");
         // The nesting is well formed and the three known fields follow it, so depth is the sole
         // reason for refusal. With the 1000 levels of the next case being accepted, the limit
         // lies between the two.
         for (int i = 0; i < 2000; ++i)
           w.array_header(1);
         w.nil();
         w.text("hook");
         w.uint(5);
         w.text("name");
         w.text("n");
         w.text("text");
         w.text("t");
       },
       std::nullopt},
      {"unknown key nested within the depth limit",
       [](wire::Writer& w) {
         w.map_header(4);
         w.text("x");
         for (int i = 0; i < 1000; ++i)
           w.array_header(1);
         w.nil();
         w.text("hook");
         w.uint(5);
         w.text("name");
         w.text("n");
         w.text("text");
         w.text("t");
       },
       HookPost{5, "n", "t"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(webhook_post_of(webhook_record(msgpack(c.write))), c.expected) << c.name;
  }
}

TEST(WebhookPost, OnlyWithEmptyNonceAndTheExactSignature) {
  const Bytes payload = msgpack(hook_map);
  auto with_nonce = webhook_record(payload);
  // The nonce must be absent, not merely zero: 24 zero bytes are enough to refuse the record.
  with_nonce.nonce = Bytes(24, 0);
  EXPECT_EQ(webhook_post_of(with_nonce), std::nullopt);

  // Case, a trailing space and a missing letter each count as a difference.
  for (const char* sig : {"", "Webhook", "webhook ", "webhoo"}) {
    auto r = webhook_record(payload);
    r.signature = sig;
    EXPECT_EQ(webhook_post_of(r), std::nullopt) << sig;
  }
  auto r = webhook_record(payload);
  // The explicit length of 8 keeps the final NUL in the string. Built from the literal alone, it
  // would end at that NUL and equal the valid signature.
  r.signature = std::string("webhook\0", 8);
  EXPECT_EQ(webhook_post_of(r), std::nullopt);
}

// The envelope is the marker followed by JSON with the keys b, id and n, which hold the text, the
// hook id and the name.
TEST(WebhookEnvelope, CompactJsonInFixedOrder) {
  auto post = webhook_post_of(webhook_record(msgpack(hook_map)));
  ASSERT_TRUE(post);
  EXPECT_EQ(webhook_envelope(*post),
            "\x01ovh{\"b\":\"deployed \\\"v2\\\"\\n\",\"id\":5,\"n\":\"Build bot\"}");

  struct Case {
    HookPost post;
    std::string json;
  };
  const std::vector<Case> cases = {
      {{0, "", ""}, R"({"b":"","id":0,"n":""})"},
      {{-9223372036854775807 - 1, "a\\b", "c/d"},
       R"({"b":"c/d","id":-9223372036854775808,"n":"a\\b"})"},
      {{1, "\t\r\b\f", std::string("\x00\x01\x1f\x7f", 4)},
       R"({"b":"\u0000\u0001\u001f)"
       "\x7f"
       R"(","id":1,"n":"\t\r\b\f"})"},
      {{2, "caf\xc3\xa9 \xf0\x9f\x98\x80", "<b>&'"},
       "{\"b\":\"<b>&'\",\"id\":2,\"n\":\"caf\xc3\xa9 \xf0\x9f\x98\x80\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(webhook_envelope(c.post), "\x01ovh" + c.json) << c.json;
  }
}

TEST(WebhookEnvelope, MarkerNeutralised) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The first byte is dropped when the text starts with the complete four-byte marker. A shorter
  // start, the "\x01ovc" marker, or a marker after a space stays unchanged.
  const std::vector<Case> cases = {
      {"\x01ovh", "ovh"},
      {"\x01ovh{\"b\":\"x\"}", "ovh{\"b\":\"x\"}"},
      {"\x01ov", "\x01ov"},
      {"\x01ovc{\"t\":\"m\"}", "\x01ovc{\"t\":\"m\"}"},
      {"ovh", "ovh"},
      {" \x01ovh", " \x01ovh"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(neutralise_hook_marker(c.in), c.out) << c.in;
  // A member's text that imitates an envelope no longer starts with the marker.
  const std::string forged = webhook_envelope(kPost);
  EXPECT_EQ(neutralise_hook_marker(forged), forged.substr(1));
}

// ------------------------------------------------------------ silent content

TEST(SilentContent, ControlKindsOnly) {
  struct Case {
    std::string text;
    bool silent;
  };
  // The kind is compared whole and by case, so "pins" and "X" do not match "pin" and "x". Kind
  // "m", which carries a body here, is not silent.
  const std::vector<Case> cases = {
      {"\x01ovc{\"t\":\"x\",\"e\":\"+1\"}", true},
      {"\x01ovc{\"t\":\"d\",\"id\":4}", true},
      {"\x01ovc{\"t\":\"e\"}", true},
      {"\x01ovc{\"t\":\"v\"}", true},
      {"\x01ovc{\"t\":\"rs\"}", true},
      {"\x01ovc{\"t\":\"gm\"}", true},
      {"\x01ovc{\"t\":\"rsvp\"}", true},
      {"\x01ovc{\"t\":\"pin", true},  // no closing quotation mark: the kind runs to the end
      {"\x01ovc{\"t\":\"pin\"}", true},
      {"\x01ovc{\"t\":\"m\",\"b\":\"hi\"}", false},
      {"\x01ovc{\"t\":\"pins\"}", false},
      {"\x01ovc{\"t\":\"\"}", false},
      {"\x01ovc{\"t\":\"X\"}", false},
      {"\x01ovc{ \"t\":\"x\"}", false},
      {"\x01ovc{\"id\":1,\"t\":\"x\"}", false},
      {"\x01ovh{\"t\":\"x\"}", false},
      {"\x01ovc{\"t\":", false},
      {"x", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_silent_content(c.text), c.silent) << c.text;
}

}  // namespace
}  // namespace vel::client
