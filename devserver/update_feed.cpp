/*
 * Answers a client's update requests from one release held in memory. The constructor settles the
 * signature once; after that, answer only compares paths and copies out stored data. The version
 * answer and the download match both take their path from archive_path, which keeps the advertised
 * path and the served one equal.
 */
#include "devserver/update_feed.hpp"

#include <array>
#include <memory>
#include <stdexcept>
#include <utility>

#include <openssl/evp.h>

#include "devserver/util.hpp"

namespace vel::devserver {

namespace {

// The seed of the test key: 32 bytes, published with the source on purpose.
constexpr std::string_view kTestSeed = "veyra-devserver-update-test-key!";
// Ed25519 private keys are exactly 32 bytes; a seed of another length would otherwise fail only at
// run time, in test_key.
static_assert(kTestSeed.size() == 32);

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

PKey test_key() {
  PKey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                        reinterpret_cast<const unsigned char*>(kTestSeed.data()),
                                        kTestSeed.size()),
           EVP_PKEY_free);
  if (!key)
    throw std::runtime_error("update feed: cannot load the test key");
  return key;
}

}  // namespace

// The body reads release_ because the parameter has been moved from by then. A signature given in
// the release is served as it is, whether or not it matches the archive.
UpdateFeed::UpdateFeed(UpdateRelease release) : release_(std::move(release)) {
  signature_ = release_.signature ? *release_.signature : sign(release_.version, release_.archive);
}

std::string UpdateFeed::test_public_key() {
  const PKey key = test_key();
  std::array<unsigned char, 32> raw{};
  std::size_t length = raw.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &length) != 1 || length != raw.size())
    throw std::runtime_error("update feed: cannot read the test key");
  return {reinterpret_cast<const char*>(raw.data()), raw.size()};
}

std::string UpdateFeed::sign(std::string_view version, std::string_view archive) {
  std::string message = "veyra-update";
  // The zero byte is pushed separately because appending a C string stops at its first zero. For
  // version "1.2.0" the message is 12 + 1 + 5 + 1 + 32 = 51 bytes.
  message.push_back('\0');
  message.append(version);
  message.push_back('\0');
  const Digest digest = sha256(archive);
  message.append(reinterpret_cast<const char*>(digest.data()), digest.size());

  const PKey key = test_key();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::array<unsigned char, 64> signature{};
  std::size_t length = signature.size();
  // Ed25519 does its own hashing, so the digest type must be null and the whole message goes in
  // with a single call.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      length != signature.size())
    throw std::runtime_error("update feed: signing failed");
  return {reinterpret_cast<const char*>(signature.data()), signature.size()};
}

std::string UpdateFeed::archive_path() const {
  return "/updates/" + release_.file_name;
}

std::optional<HttpAnswer> UpdateFeed::answer(std::string_view path) const {
  if (path == "/api/app-version") {
    return HttpAnswer{200,
                      "application/json",
                      {},
                      "{\"linux\":" + json_string(archive_path()) +
                          ",\"version\":" + json_string(release_.version) +
                          ",\"notes\":" + json_string(release_.notes) + "}"};
  }
  if (path == archive_path())
    return HttpAnswer{200, "application/octet-stream", {}, release_.archive};
  if (path == archive_path() + ".sig")
    return HttpAnswer{200, "application/octet-stream", {}, signature_};
  return std::nullopt;
}

}  // namespace vel::devserver
