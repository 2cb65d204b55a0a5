// The three writers (own room, appending to a caller's buffer, counting)
// agree on every value, whatever room they start with and however often they
// grow: the encoding entry points reuse one room per thread, so a frame after
// a larger or a nested one must not see what the previous one left behind.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/wire/frame.hpp"

namespace vel::wire {
namespace {

ServerFrame history_of(std::size_t messages, std::size_t body) {
  server_msg::History h;
  for (std::size_t i = 0; i < messages; ++i) {
    ChannelCiphertext c;
    c.channel = 1234567;
    c.epoch = static_cast<std::int64_t>(i);
    c.sender = -static_cast<std::int64_t>(i) * 1000;
    c.nonce.assign(24, static_cast<std::uint8_t>(i));
    c.ciphertext.assign(body, static_cast<std::uint8_t>(i * 7));
    c.signature = std::string(86, 'S');
    h.messages.push_back(StoredMessage{static_cast<std::int64_t>(1000 + i),
                                       1700000000000 + static_cast<std::int64_t>(i), c});
  }
  return ServerFrame{7, h};
}

ChannelCiphertext sealed(std::size_t nonce, std::size_t body, std::size_t signature) {
  ChannelCiphertext c;
  c.channel = -1;
  c.epoch = 0x7fffffff;
  c.sender = -0x7fffffffffffffffLL - 1;
  c.nonce.assign(nonce, 0x4e);
  c.ciphertext.assign(body, 0xc1);
  c.signature = std::string(signature, 's');
  return c;
}

// One message whose strings sit just past the limits of their shorter
// headers (a text of 32, byte strings of 256 and 65536 bytes).
ServerFrame history_at_limits() {
  server_msg::History h;
  h.messages.push_back(StoredMessage{-1, 0, sealed(256, 65536, 32)});
  h.messages.push_back(StoredMessage{0, -33, sealed(0, 0, 0)});
  h.messages.push_back(StoredMessage{1, 1, sealed(255, 65535, 31)});
  return ServerFrame{std::nullopt, h};
}

struct Sized {
  std::string what;
  ServerFrame frame;
};

std::vector<Sized> frames() {
  return {
      {"empty page", history_of(0, 0)},
      {"one small message", history_of(1, 10)},
      {"past the first room", history_of(8, 180)},
      {"a payload larger than the counting room", history_of(1, 70)},
      {"past the room a thread keeps", history_of(3, 120 * 1024)},
      {"many fields", history_of(600, 0)},
      {"headers at their limits", history_at_limits()},
  };
}

Bytes appended(const ServerFrame& f, std::size_t already) {
  Bytes out(already, 0xee);
  {
    Writer w(out);
    write_value(w, f);
  }
  return out;
}

TEST(Writer, EveryKindWritesTheSameBytes) {
  for (const Sized& c : frames()) {
    SCOPED_TRACE(c.what);
    const auto own = encode_server_frame(c.frame);
    ASSERT_TRUE(own.ok());

    const Bytes fresh = appended(c.frame, 0);
    EXPECT_EQ(*own, fresh);

    // Appending keeps what the buffer held.
    const Bytes after = appended(c.frame, 5);
    ASSERT_EQ(after.size(), fresh.size() + 5);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 5), Bytes(5, 0xee));
    EXPECT_EQ(Bytes(after.begin() + 5, after.end()), fresh);

    Writer counter{Writer::CountOnly{}};
    write_value(counter, c.frame);
    EXPECT_EQ(counter.size(), fresh.size());

    auto back = decode_server_frame(*own);
    ASSERT_TRUE(back.ok()) << back.error().text;
    EXPECT_EQ(*back, c.frame);
  }
}

// A request is written straight into room of its bound; the bytes are those
// of the writer that checks its room field by field.
TEST(Writer, RequestFramesMatchTheAppendingWriter) {
  for (const auto& [nonce, body, signature] :
       {std::tuple{0, 0, 0}, std::tuple{24, 180, 86}, std::tuple{255, 65535, 31},
        std::tuple{256, 65536, 32}}) {
    SCOPED_TRACE(testing::Message() << nonce << "/" << body << "/" << signature);
    const ClientFrame f{0xffffffffU, client_msg::SendChannel{sealed(nonce, body, signature), true}};
    const auto own = encode_client_frame(f);
    ASSERT_TRUE(own.ok());
    Bytes out;
    {
      Writer w(out);
      serialize_client_frame(f, w);
    }
    EXPECT_EQ(*own, out);
    Writer counter{Writer::CountOnly{}};
    serialize_client_frame(f, counter);
    EXPECT_EQ(counter.size(), out.size());
    auto back = decode_client_frame(*own);
    ASSERT_TRUE(back.ok()) << back.error().text;
    EXPECT_EQ(*back, f);
  }
}

TEST(Writer, ReusedRoomCarriesNothingOver) {
  // Large, small, large again, and a writer opened while another holds the
  // thread's room: each result is exactly its own bytes.
  const ServerFrame big = history_of(40, 600);
  const ServerFrame small = history_of(1, 3);
  const Bytes big_bytes = appended(big, 0);
  const Bytes small_bytes = appended(small, 0);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(*encode_server_frame(big), big_bytes);
    EXPECT_EQ(*encode_server_frame(small), small_bytes);
  }
  Writer outer;
  write_value(outer, big);
  EXPECT_EQ(*encode_server_frame(small), small_bytes);
  write_value(outer, small);
  Bytes both = big_bytes;
  both.insert(both.end(), small_bytes.begin(), small_bytes.end());
  EXPECT_EQ(outer.bytes(), both);
}

TEST(Writer, ArraysFormMatchesTheAppendingWriter) {
  const ServerFrame f = history_of(20, 300);
  Bytes out;
  {
    Writer w(out);
    w.set_records_as_arrays(true);
    write_value(w, f);
  }
  const auto own = encode_as_arrays(f);
  ASSERT_TRUE(own.ok());
  EXPECT_EQ(*own, out);
  auto back = decode<ServerFrame>(*own);
  ASSERT_TRUE(back.ok()) << back.error().text;
  EXPECT_EQ(*back, f);
}

}  // namespace
}  // namespace vel::wire
