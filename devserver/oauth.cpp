/*
 * Answers the authorisation request of the mock sign-in: `authorize` splits the query, settles who
 * asks and where the answer may go, then redirects there with an error or a fresh one-time code.
 * The order matters, because an error can be sent only to a redirect address that has already
 * passed its check. The helpers test text by character set, length or digest and keep no state;
 * what outlives a request is the code's row in the store.
 */
#include "devserver/oauth.hpp"

#include <charconv>

#include <openssl/crypto.h>

#include "devserver/util.hpp"

namespace vel::devserver {

// Empty pairs are skipped and a name without "=" gets an empty value, so "a=b=c&&d" gives a as
// "b=c" and d as "".
std::optional<std::map<std::string, std::string>> parse_query(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty())
      continue;
    const std::size_t eq = pair.find('=');
    auto key = percent_decode(pair.substr(0, eq), true);
    auto value = percent_decode(
        eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
    if (!key || !value)
      return std::nullopt;
    // Names are compared after decoding, so "a=1&%61=2" counts as a repeat and is refused.
    if (!out.emplace(std::move(*key), std::move(*value)).second)
      return std::nullopt;
  }
  return out;
}

bool is_loopback_redirect(std::string_view uri) {
  constexpr std::string_view kScheme = "http://";
  if (!uri.starts_with(kScheme))
    return false;
  uri.remove_prefix(kScheme.size());
  std::string_view host;
  for (const std::string_view h : {std::string_view("127.0.0.1"), std::string_view("localhost")}) {
    if (uri.starts_with(h))
      host = h;
  }
  if (host.empty())
    return false;
  // What follows the host must be a port or the exact path: "localhost:8080/callback" passes,
  // while "localhostx/callback" leaves "x/callback" and fails the last comparison.
  uri.remove_prefix(host.size());
  if (uri.starts_with(":")) {
    uri.remove_prefix(1);
    std::size_t digits = 0;
    while (digits < uri.size() && uri[digits] >= '0' && uri[digits] <= '9')
      ++digits;
    unsigned port = 0;
    const auto [ptr, ec] = std::from_chars(uri.data(), uri.data() + digits, port);
    // Five digits can still exceed a port: 65536 parses and is then refused by range. Leading
    // zeros are accepted, so 00080 is port 80.
    if (digits == 0 || digits > 5 || ec != std::errc{} || port == 0 || port > 65535)
      return false;
    (void)ptr;
    uri.remove_prefix(digits);
  }
  return uri == "/callback";
}

bool valid_code_verifier(std::string_view v) {
  if (v.size() < 43 || v.size() > 128)
    return false;
  for (const char c : v) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_' || c == '~';
    if (!ok)
      return false;
  }
  return true;
}

bool pkce_s256_matches(std::string_view verifier, std::string_view challenge) {
  const std::string expected = base64url(sha256(verifier));
  // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
  // sides.
  return expected.size() == challenge.size() &&
         CRYPTO_memcmp(expected.data(), challenge.data(), expected.size()) == 0;
}

bool valid_handle(std::string_view h) {
  if (h.empty() || h.size() > 32)
    return false;
  for (const char c : h) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok)
      return false;
  }
  return true;
}

namespace {

// Values are escaped, names are not. `base` must have no query of its own, which holds for an
// address that passed is_loopback_redirect, as it ends in "/callback".
std::string with_query(
    std::string_view base,
    std::initializer_list<std::pair<std::string_view, std::string_view>> params) {
  std::string out(base);
  char sep = '?';
  for (const auto& [k, v] : params) {
    out += sep;
    out += k;
    out += '=';
    out += percent_encode(v);
    sep = '&';
  }
  return out;
}

}  // namespace

AuthorizeAnswer authorize(Store& store, std::string_view query) {
  const auto params = parse_query(query);
  if (!params)
    return {400, {}, "malformed query"};
  auto get = [&](const char* key) -> std::optional<std::string> {
    const auto it = params->find(key);
    if (it == params->end())
      return std::nullopt;
    return it->second;
  };

  // Without an acceptable client and redirect address there is nobody to
  // redirect to: refuse in place.
  if (get("client_id") != std::string(kClientId))
    return {400, {}, "unknown client_id"};
  const auto redirect = get("redirect_uri");
  if (!redirect || !is_loopback_redirect(*redirect)) {
    return {400, {}, "redirect_uri must be http://127.0.0.1:PORT/callback or localhost"};
  }

  const std::string state = get("state").value_or("");
  // Dereferences `redirect`, so it may be called only after the check above. An empty state counts
  // as absent and is not sent back.
  auto fail = [&](std::string_view description) {
    AuthorizeAnswer a;
    a.status = 302;
    if (state.empty()) {
      a.location =
          with_query(*redirect, {{"error", "invalid_request"}, {"error_description", description}});
    } else {
      a.location = with_query(
          *redirect,
          {{"error", "invalid_request"}, {"error_description", description}, {"state", state}});
    }
    return a;
  };
  if (get("response_type").value_or("code") != "code")
    return fail("response_type must be code");
  const auto challenge = get("code_challenge");
  // A SHA-256 digest has 256 bits, which at 6 bits a character take 43 unpadded base64url
  // characters.
  if (!challenge || challenge->size() != 43)
    return fail("a code_challenge is required");
  if (get("code_challenge_method") != std::string("S256")) {
    return fail("code_challenge_method must be S256");
  }
  const std::string subject = get("login_hint").value_or(std::string(kDefaultSubject));
  if (!valid_handle(subject))
    return fail("login_hint must be a valid handle");

  const std::string code = random_token(32);
  // The store is given the code's hash; the code itself goes out in the redirect.
  store.accounts().add_auth_code(sha256(code),
                      AuthCodeRow{subject, *redirect, *challenge, now_ms() + kCodeLifetimeMs});
  AuthorizeAnswer a;
  a.status = 302;
  if (state.empty()) {
    a.location = with_query(*redirect, {{"code", code}});
  } else {
    a.location = with_query(*redirect, {{"code", code}, {"state", state}});
  }
  return a;
}

}  // namespace vel::devserver
