/*
 * Packs a token, a fresh random key and the device sealed under that key into one text, so whoever
 * holds the text can open the device. The same encoding routine runs twice, first to count the
 * bytes and then to write them. Failures come back as ClientError values.
 */
#include "core/client/bot_helpers.hpp"

#include <cstdint>
#include <new>
#include <span>

#include "core/crypto/encoding.hpp"
#include "core/crypto/random.hpp"
#include "core/crypto/secret.hpp"
#include "core/wire/writer.hpp"

namespace vel::client {

namespace {

constexpr std::string_view kBotPrefix = "ovbot1.";

// Each byte as its own unsigned integer, in the shortest form, under the
// shortest array header.
void write_byte_array(wire::Writer& w, std::span<const std::uint8_t> bytes) {
  w.array_header(bytes.size());
  for (std::uint8_t b : bytes)
    w.uint(b);
}

}  // namespace

ClientResult<std::string> make_bot_secret(const crypto::CryptoDevice& device,
                                          std::string_view token) {
  crypto::SecretArray<32> key;
  try {
    key = crypto::random_secret<32>();
  } catch (const crypto::RandomSourceFailure& e) {
    // A failed random source takes the Server kind, so its text opens with "server: ".
    return ClientError::server(e.what());
  }

  auto sealed = crypto::seal_device_pickle(device, key.span());
  if (!sealed)
    return ClientError::core(sealed.error());

  // The encoding holds the storage key in clear: it is wiped once the text is made.
  wire::Bytes encoded;
  try {
    auto write = [&](wire::Writer& w) {
      w.map_header(3);
      w.text("token");
      w.text(token);
      w.text("key");
      write_byte_array(w, key.span());
      w.text("device");
      write_byte_array(w, *sealed);
    };
    // The counting pass gives the size to reserve, so the buffer need not grow while writing;
    // growth would leave a copy of the key in freed memory.
    wire::Writer counter{wire::Writer::CountOnly{}};
    write(counter);
    encoded.reserve(counter.size());
    wire::Writer w(encoded);
    write(w);
    w.finish();
  } catch (const wire::EncodeError& e) {
    // The write may have stopped after the key went in, so the partial buffer is wiped too.
    sodium_memzero(encoded.data(), encoded.size());
    return ClientError::core(crypto::CoreError::encode(e.message));
  } catch (const std::bad_alloc&) {
    sodium_memzero(encoded.data(), encoded.size());
    return ClientError::core(crypto::CoreError::encode("out of memory"));
  }

  std::string text(kBotPrefix);
  text += crypto::base64url_encode(encoded);
  sodium_memzero(encoded.data(), encoded.size());
  return text;
}

}  // namespace vel::client
