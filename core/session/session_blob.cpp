#include "core/session/session_blob.hpp"

#include <algorithm>

#include "core/crypto/labels.hpp"
#include "core/crypto/sealed.hpp"
#include "core/wire/frame.hpp"
#include "core/wire/utf8.hpp"

namespace vel::session {

namespace {

void append_u32_le(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The caller has checked that four bytes are there.
std::uint64_t read_u32_le(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint64_t>(b[at]) | static_cast<std::uint64_t>(b[at + 1]) << 8 |
         static_cast<std::uint64_t>(b[at + 2]) << 16 | static_cast<std::uint64_t>(b[at + 3]) << 24;
}

bool starts_with(std::span<const std::uint8_t> b, const std::array<std::uint8_t, 4>& magic) {
  return b.size() >= 4 && std::equal(magic.begin(), magic.end(), b.begin());
}

Bytes to_bytes(std::span<const std::uint8_t> b) {
  return {b.begin(), b.end()};
}

}  // namespace

Bytes pack_session_blob(std::span<const std::uint8_t> sealed_token,
                        std::span<const std::uint8_t> sealed_device,
                        std::span<const std::uint8_t> sealed_store) {
  // Built from the magic, then reserved: g++ 12 misreads an insert into a
  // freshly reserved empty vector as an overflow (-Wstringop-overflow).
  Bytes out(kSealedBlobMagic.begin(), kSealedBlobMagic.end());
  out.reserve(12 + sealed_token.size() + sealed_device.size() + sealed_store.size());
  // A sealed part (token, device state, message cache) never nears 4 GiB.
  append_u32_le(out, static_cast<std::uint32_t>(sealed_token.size()));
  out.insert(out.end(), sealed_token.begin(), sealed_token.end());
  append_u32_le(out, static_cast<std::uint32_t>(sealed_device.size()));
  out.insert(out.end(), sealed_device.begin(), sealed_device.end());
  out.insert(out.end(), sealed_store.begin(), sealed_store.end());
  return out;
}

std::optional<UnpackedBlob> unpack_session_blob(std::span<const std::uint8_t> blob) {
  // All arithmetic in 64 bits: a length read from the blob can be up to
  // 2^32 - 1 and must not wrap when the header size is added.
  const std::uint64_t n = blob.size();
  if (n < 4)
    return std::nullopt;

  UnpackedBlob out;
  const bool sealed = starts_with(blob, kSealedBlobMagic);
  if (sealed || starts_with(blob, kPlainTokenBlobMagic)) {
    out.form = sealed ? SessionBlobForm::Sealed : SessionBlobForm::PlainToken;
    if (n < 8)
      return std::nullopt;
    const std::uint64_t t = read_u32_le(blob, 4);
    if (n < t + 8)
      return std::nullopt;
    const auto token = blob.subspan(8, static_cast<std::size_t>(t));
    if (!sealed && !wire::is_valid_utf8(token))
      return std::nullopt;
    const std::uint64_t r = n - t - 8;
    if (r < 4)
      return std::nullopt;
    const std::size_t device_at = static_cast<std::size_t>(t) + 12;
    const std::uint64_t d = read_u32_le(blob, device_at - 4);
    if (r < d + 4)
      return std::nullopt;
    out.token = to_bytes(token);
    out.sealed_device = to_bytes(blob.subspan(device_at, static_cast<std::size_t>(d)));
    out.sealed_store = to_bytes(blob.subspan(device_at + static_cast<std::size_t>(d)));
    return out;
  }

  out.form = SessionBlobForm::Older;
  const std::uint64_t t = read_u32_le(blob, 0);
  if (n < t + 4)
    return std::nullopt;
  const auto token = blob.subspan(4, static_cast<std::size_t>(t));
  if (!wire::is_valid_utf8(token))
    return std::nullopt;
  out.token = to_bytes(token);
  out.sealed_device = to_bytes(blob.subspan(4 + static_cast<std::size_t>(t)));
  return out;
}

vel::Error unlock_error_context(const crypto::CoreError& cause,
                                std::span<const std::uint8_t> sealed_device,
                                std::span<const std::uint8_t> sealed_store, StorageKeyView key) {
  std::string cache = "none";
  if (!sealed_store.empty()) {
    const bool opens =
        crypto::open_blob(key, crypto::label_bytes(crypto::LOCAL_STORE_LABEL), sealed_store).ok();
    cache = opens ? "opens" : "fails";
  }
  std::string message = "unlocking saved keys (key " + std::to_string(key.size()) +
                        " bytes, keys " + std::to_string(sealed_device.size()) +
                        " bytes, message cache " + cache + ")";
  return vel::Error{std::move(message), {cause.text()}};
}

Bytes seal_token(std::string_view token, StorageKeyView key) {
  const std::span<const std::uint8_t> text(reinterpret_cast<const std::uint8_t*>(token.data()),
                                           token.size());
  return crypto::seal_blob(key, crypto::label_bytes(crypto::TOKEN_LABEL), text);
}

std::optional<std::string> open_token(std::span<const std::uint8_t> sealed, StorageKeyView key) {
  auto opened = crypto::open_blob(key, crypto::label_bytes(crypto::TOKEN_LABEL), sealed);
  if (!opened || !wire::is_valid_utf8(*opened))
    return std::nullopt;
  return std::string(opened->begin(), opened->end());
}

vel::Result<Bytes> seal_local_store(const wire::LocalStore& store, StorageKeyView key) {
  auto encoded = wire::encode_local_store(store);
  if (!encoded)
    return encoded.error();
  return crypto::seal_blob(key, crypto::label_bytes(crypto::LOCAL_STORE_LABEL), *encoded);
}

OpenedStore open_local_store(std::span<const std::uint8_t> sealed, StorageKeyView key) {
  if (sealed.empty())
    return {};
  auto opened = crypto::open_blob(key, crypto::label_bytes(crypto::LOCAL_STORE_LABEL), sealed);
  if (!opened)
    return {wire::LocalStore{}, false};
  auto store = wire::decode_local_store(*opened);
  if (!store)
    return {wire::LocalStore{}, false};
  return {std::move(store).value(), true};
}

}  // namespace vel::session
