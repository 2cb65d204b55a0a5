// The bound on what one server frame may make the client allocate: lists and
// maps may create at most kServerFrameExpansion bytes of elements per byte of
// the frame. Every frame in the server's own encoding (records as maps with
// every field named) stays below it; compact forms that pack many large
// records into few bytes are refused.

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "core/wire/frame.hpp"
#include "tests/core/wire/wire_types.hpp"

namespace vel::wire {
namespace {

namespace sm = server_msg;
using test::for_each_type;

// What one element of a list of T costs against the budget, per byte of the
// element in the server's encoding of its default value (the smallest the
// server ever writes: empty texts and lists, zeros, absent options).
template <class T>
double server_form_ratio() {
  const auto bytes = encode(T{});
  EXPECT_TRUE(bytes.ok());
  return static_cast<double>(sizeof(T)) / static_cast<double>(bytes.ok() ? bytes->size() : 1);
}

TEST(ServerFrameExpansion, EveryTypeInTheServersEncodingStaysWithinTheLimit) {
  double worst = 0;
  std::string worst_name;
  auto check = [&](double ratio, const std::string& name) {
    EXPECT_LE(ratio, static_cast<double>(kServerFrameExpansion)) << name;
    if (ratio > worst) {
      worst = ratio;
      worst_name = name;
    }
  };
  // Every record that can be a list element or sit inside one; the frames
  // and the local store are top-level values, charged nothing.
  for_each_type(test::Records{}, [&]<class T>(std::type_identity<T>) {
    if constexpr (!std::is_same_v<T, ServerFrame> && !std::is_same_v<T, ClientFrame> &&
                  !std::is_same_v<T, LocalStore>)
      check(server_form_ratio<T>(), std::string(Schema<T>::name));
  });
  // Lists of ids, each as short as an id can be.
  check(server_form_ratio<std::int64_t>(), "i64");
  std::printf("largest expansion of the server's encoding: %.1f (%s)\n", worst, worst_name.c_str());
}

// A channel's member list of `count` default members.
ServerFrame member_list(std::size_t count) {
  sm::ChannelInfo info;
  info.members.resize(count);
  return ServerFrame{std::nullopt, ServerMsg{std::move(info)}};
}

TEST(ServerFrameExpansion, LargeFramesInTheServersEncodingDecode) {
  // 200,000 default members, and a media item of 16 MiB.
  const auto members = encode(member_list(200'000));
  ASSERT_TRUE(members.ok());
  const auto decoded = decode_server_frame(*members);
  ASSERT_TRUE(decoded.ok()) << decoded.error().text;
  EXPECT_EQ(*decoded, member_list(200'000));

  sm::Media media;
  media.data.assign(16u << 20, 0x5a);
  const ServerFrame blob{7, ServerMsg{media}};
  const auto bytes = encode(blob);
  ASSERT_TRUE(bytes.ok());
  const auto back = decode_server_frame(*bytes);
  ASSERT_TRUE(back.ok()) << back.error().text;
  EXPECT_EQ(back->msg, blob.msg);
}

TEST(ServerFrameExpansion, CompactFramesThatWouldExpandBeyondTheLimitAreRefused) {
  // The same member list with records as arrays: valid input for the
  // decoder, but each few bytes become a whole member.
  const auto compact = encode_as_arrays(member_list(200'000));
  ASSERT_TRUE(compact.ok());
  ASSERT_GT(sizeof(Member), kServerFrameExpansion * (compact->size() / 200'000));
  const auto refused = decode_server_frame(*compact);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            (DecodeError{DecodeErrorKind::ExpansionLimit, "expansion limit exceeded"}));
  // Other decoders keep their rules: the generic decoder reads it.
  EXPECT_TRUE(decode<ServerFrame>(*compact).ok());
}

}  // namespace
}  // namespace vel::wire
