// Debian's libolm behind a small C++ face, as the reference that our Olm
// implementation must interoperate with. Test and benchmark code only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <olm/olm.h>

#include "core/crypto/encoding.hpp"
#include "core/crypto/olm/olm_state.hpp"
#include "core/crypto/random.hpp"

namespace vel::crypto::oracle {

// libolm draws no randomness itself; the caller asks for the needed length and hands in a buffer
// of that size. Zero is a possible length, and then nothing is filled.
inline std::vector<std::uint8_t> random_buffer(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  if (n)
    random_fill(v);
  return v;
}

// Every "name":"value" pair of a flat or nested JSON text, in order.
inline std::vector<std::pair<std::string, std::string>> json_string_pairs(const std::string& json) {
  // Matches only a quoted value directly after the colon. In {"curve25519":{"id":"key"}} the outer
  // name is followed by a brace and is passed over, which leaves just the id and key. Escaped
  // quotes and blanks around the colon are not handled.
  static const std::regex pair("\"([^\"]+)\":\"([^\"]*)\"");
  std::vector<std::pair<std::string, std::string>> out;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), pair); it != std::sregex_iterator();
       ++it) {
    out.emplace_back((*it)[1].str(), (*it)[2].str());
  }
  return out;
}

// The size is checked before the copy, as the target holds exactly 32 bytes. Text that does not
// decode throws the same error.
inline PublicKey32 key_from_base64(const std::string& text) {
  auto b = base64_decode(text);
  if (!b || b->size() != 32)
    throw std::runtime_error("not a 32-byte key: " + text);
  PublicKey32 k{};
  std::copy(b->begin(), b->end(), k.begin());
  return k;
}

// Owns a libolm account that lives inside the buffer mem_, with a_ pointing into it. A copy would
// keep pointing into the buffer of the first object, so copying is deleted. Failures that check
// sees become std::runtime_error with libolm's own text.
class Account {
 public:
  Account() : mem_(olm_account_size()), a_(olm_account(mem_.data())) {
    auto r = random_buffer(olm_create_account_random_length(a_));
    check(olm_create_account(a_, r.data(), r.size()));
  }
  // Wipes the account while its memory still exists; mem_ is released only after this body.
  ~Account() { olm_clear_account(a_); }
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;

  ::OlmAccount* get() { return a_; }

  std::string identity_key(std::string_view which) {
    // libolm writes into memory of the caller, so the string first gets the announced length and
    // is then cut to the length really written. check runs before resize, so the error value is
    // never taken as a size.
    std::string json(olm_account_identity_keys_length(a_), '\0');
    json.resize(check(olm_account_identity_keys(a_, json.data(), json.size())));
    for (auto& [k, v] : json_string_pairs(json)) {
      if (k == which)
        return v;
    }
    throw std::runtime_error("no identity key " + std::string(which));
  }
  std::string curve25519() { return identity_key("curve25519"); }
  std::string ed25519() { return identity_key("ed25519"); }

  // The unpublished one-time keys (base64), after generating `n` more.
  std::vector<std::string> generate_one_time_keys(std::size_t n) {
    auto r = random_buffer(olm_account_generate_one_time_keys_random_length(a_, n));
    check(olm_account_generate_one_time_keys(a_, n, r.data(), r.size()));
    std::string json(olm_account_one_time_keys_length(a_), '\0');
    json.resize(check(olm_account_one_time_keys(a_, json.data(), json.size())));
    std::vector<std::string> keys;
    for (auto& [id, key] : json_string_pairs(json))
      keys.push_back(key);
    // Must follow the reading above, because libolm lists only unpublished keys. After this mark
    // the next call returns just the keys it generates itself.
    olm_account_mark_keys_as_published(a_);
    return keys;
  }

  // A new fallback key (base64).
  std::string generate_fallback_key() {
    auto r = random_buffer(olm_account_generate_fallback_key_random_length(a_));
    check(olm_account_generate_fallback_key(a_, r.data(), r.size()));
    std::string json(olm_account_unpublished_fallback_key_length(a_), '\0');
    json.resize(check(olm_account_unpublished_fallback_key(a_, json.data(), json.size())));
    olm_account_mark_keys_as_published(a_);
    // The listing names only an unpublished fallback key, so exactly one pair is expected: the key
    // generated above, read before it was marked.
    auto pairs = json_string_pairs(json);
    if (pairs.size() != 1)
      throw std::runtime_error("no fallback key");
    return pairs[0].second;
  }

 private:
  // libolm reports failure as a special return value, equal to olm_error(), and keeps the reason
  // in the account. Other values pass through, so a call can be wrapped where its length is used.
  std::size_t check(std::size_t r) {
    if (r == olm_error())
      throw std::runtime_error(olm_account_last_error(a_));
    return r;
  }

  // Must stay declared before a_: members are initialised in this order, and a_ is made from
  // mem_.data().
  std::vector<std::uint8_t> mem_;
  ::OlmAccount* a_;
};

// An Olm message as libolm hands it out: type and base64 body.
struct Message {
  // 0 is a pre-key message and 1 a normal one, as in libolm. The body alone does not tell, so both
  // travel together.
  std::size_t type = 0;
  std::string body;
};

// A new object is an empty session; outbound or inbound fills it. As in Account, s_ points into
// mem_, so objects are not copied and the two makers return a unique_ptr.
class Session {
 public:
  Session() : mem_(olm_session_size()), s_(olm_session(mem_.data())) {}
  ~Session() { olm_clear_session(s_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  static std::unique_ptr<Session> outbound(Account& account, const std::string& identity_key,
                                           const std::string& one_time_key) {
    // All keys are base64 text. A failure here throws, unlike in inbound, where a refusal is an
    // expected outcome and gives nullptr.
    auto s = std::make_unique<Session>();
    auto r = random_buffer(olm_create_outbound_session_random_length(s->s_));
    s->check(olm_create_outbound_session(s->s_, account.get(), identity_key.data(),
                                         identity_key.size(), one_time_key.data(),
                                         one_time_key.size(), r.data(), r.size()));
    return s;
  }

  // libolm's inbound session from a pre-key message, its one-time key then
  // removed from the account; nullptr when libolm refuses the message.
  static std::unique_ptr<Session> inbound(Account& account, const std::string& their_identity_key,
                                          const std::string& pre_key_body) {
    auto s = std::make_unique<Session>();
    // libolm decodes the base64 in place and so destroys its input; the caller's message must stay
    // intact.
    std::string copy = pre_key_body;
    if (olm_create_inbound_session_from(s->s_, account.get(), their_identity_key.data(),
                                        their_identity_key.size(), copy.data(),
                                        copy.size()) == olm_error()) {
      return nullptr;
    }
    olm_remove_one_time_keys(account.get(), s->s_);  // a fallback key stays
    return s;
  }

  Message encrypt(std::string_view plaintext) {
    Message m;
    // Type, random length and message length describe the next message, so they are asked for
    // before olm_encrypt moves the session on.
    m.type = olm_encrypt_message_type(s_);
    auto r = random_buffer(olm_encrypt_random_length(s_));
    m.body.resize(olm_encrypt_message_length(s_, plaintext.size()));
    m.body.resize(check(olm_encrypt(s_, plaintext.data(), plaintext.size(), r.data(), r.size(),
                                    m.body.data(), m.body.size())));
    return m;
  }

  // The plaintext, or nullopt when libolm refuses the message.
  std::optional<std::string> decrypt(const Message& m) {
    std::string copy = m.body;
    const std::size_t max = olm_decrypt_max_plaintext_length(s_, m.type, copy.data(), copy.size());
    if (max == olm_error())
      return std::nullopt;
    // The length query has already decoded the first copy in place, so decryption needs a fresh
    // one.
    copy = m.body;
    std::string out(max, '\0');
    const std::size_t n = olm_decrypt(s_, m.type, copy.data(), copy.size(), out.data(), out.size());
    if (n == olm_error())
      return std::nullopt;
    // max is only an upper bound; n is the true length of the plaintext.
    out.resize(n);
    return out;
  }

  bool has_received_message() const { return olm_session_has_received_message(s_) != 0; }
  ::OlmSession* get() { return s_; }

 private:
  std::size_t check(std::size_t r) {
    if (r == olm_error())
      throw std::runtime_error(olm_session_last_error(s_));
    return r;
  }

  std::vector<std::uint8_t> mem_;
  ::OlmSession* s_;
};

// libolm's verdict on an Ed25519 signature (all texts base64).
inline bool ed25519_verify(const std::string& key, std::string_view message,
                           const std::string& signature) {
  std::vector<std::uint8_t> mem(olm_utility_size());
  OlmUtility* u = olm_utility(mem.data());
  // libolm also overwrites the signature buffer while decoding, hence a copy.
  std::string sig = signature;
  // Every error counts as false, a malformed key or signature as well as a wrong one.
  const bool ok = olm_ed25519_verify(u, key.data(), key.size(), message.data(), message.size(),
                                     sig.data(), sig.size()) != olm_error();
  olm_clear_utility(u);
  return ok;
}

}  // namespace vel::crypto::oracle
