// The received frames read as views (History, ChannelMessage, DmHistory), and
// the server's reading of SendChannel requests as views: every form a sender
// may use, every cut and every damaged byte give exactly what reading the
// frame whole gives, and every other message is read whole.

#include "core/wire/hot_frame.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/wire/round_trip.hpp"

namespace vel::wire::test {
namespace {

using namespace round_trip;

// The outcome of reading `bytes` as views, in the whole reader's terms.
std::string outcome_of_views(std::span<const std::uint8_t> bytes) {
  // Reads the bytes through both entry points, since DecodedFrame can view the caller's bytes or a
  // copy of them. Any difference between the two gives a text that outcome_whole never returns, so
  // the caller's comparison fails on it.
  auto over = DecodedFrame::over(bytes);
  auto copied = DecodedFrame::copied(bytes);
  if (over.ok() != copied.ok())
    return "over and copied disagree";
  if (!over.ok()) {
    // Both failed, so the error texts must match as well, because the callers compare outcomes by
    // text.
    if (over.error().text != copied.error().text)
      return "over and copied disagree";
    return "error: " + over.error().text;
  }
  // Turning the views back into a ServerFrame reads every viewed field, so a view of the wrong
  // bytes shows up as a different frame.
  const ServerFrame a = over.value().to_server_frame();
  if (!(a == copied.value().to_server_frame()))
    return "over and copied disagree";
  return "frame: " + to_diagnostic(a);
}

// The reference result, from decode_server_frame alone. Its "error: " and "frame: " prefixes must
// stay the same as in outcome_of_views, since the two strings are compared directly.
std::string outcome_whole(std::span<const std::uint8_t> bytes) {
  auto whole = decode_server_frame(bytes);
  if (!whole.ok())
    return "error: " + whole.error().text;
  return "frame: " + to_diagnostic(whole.value());
}

std::vector<ServerFrame> hot_frames() {
  std::vector<ServerFrame> out;
  for (std::size_t k = 0; k < kSamples; ++k) {
    // The reply number is absent for one sample, so that both forms of the optional are covered: k
    // = 0 gives 7, k = 1 gives none and k = 2 gives 9.
    const std::optional<std::uint32_t> re =
        k == 1 ? std::nullopt : std::optional<std::uint32_t>(static_cast<std::uint32_t>(k + 7));
    out.push_back(ServerFrame{re, sample<server_msg::History>(k)});
    out.push_back(ServerFrame{re, sample<server_msg::ChannelMessage>(k)});
    out.push_back(ServerFrame{re, sample<server_msg::DmHistory>(k)});
  }
  // A default History adds an empty page whatever the samples contain, which makes ten frames in
  // all: three types by three samples, and this one.
  server_msg::History empty;
  out.push_back(ServerFrame{3, empty});
  return out;
}

Bytes written(const ServerFrame& frame, const Style& style) {
  Bytes out;
  Writer w(out);
  put(w, frame, style);
  return out;
}

// The default style comes first and is the canonical form. Failure traces name a style only by its
// position here, so style 9 is the one that combines index keys, an unknown key, reversed fields
// and descending maps. The unknown key and the reversal have effect only when records are written
// as maps.
const Style kStyles[] = {
    {},
    {.records = RecordForm::Array},
    {.keys = KeyForm::Index},
    {.keys = KeyForm::BinName},
    {.unknown_key_first = true},
    {.reversed = true},
    {.enums = EnumForm::Index},
    {.enums = EnumForm::BinName},
    {.enums = EnumForm::OneEntryMap},
    {.keys = KeyForm::Index,
     .unknown_key_first = true,
     .reversed = true,
     .enums = EnumForm::BinName,
     .maps_descending = true},
    {.records = RecordForm::Array, .enums = EnumForm::OneEntryMap},
};

TEST(HotFrame, EveryAcceptedFormReadsAsViewsToTheSameFrame) {
  for (const ServerFrame& frame : hot_frames()) {
    for (std::size_t s = 0; s < std::size(kStyles); ++s) {
      SCOPED_TRACE(to_diagnostic(frame) + " style " + std::to_string(s));
      const Bytes bytes = written(frame, kStyles[s]);
      auto views = DecodedFrame::over(bytes);
      ASSERT_TRUE(views.ok()) << views.error().text;
      // Without this check the test would still pass if every frame fell back to being read whole,
      // because the values would be equal either way.
      EXPECT_NE(views.value().hot(), nullptr);
      EXPECT_EQ(views.value().re(), frame.re);
      EXPECT_TRUE(views.value().to_server_frame() == frame);
      // The check above compares with the frame that was written; this one compares the two
      // readers with each other and also covers the copied entry point.
      EXPECT_EQ(outcome_of_views(bytes), outcome_whole(bytes));
    }
  }
}

// Byte strings sent as lists of byte values are copied into the frame's
// arena; a list of records sent as an empty binary string is an empty list.
TEST(HotFrame, ByteListsAndEmptyBinaryListsReadAsTheWholeReaderReadsThem) {
  // Builds a short string: one header byte, 0xa0 with the length in its low five bits, then the
  // text. "channel" has 7 characters and gets 0xa7. It holds for names of up to 31 characters, and
  // a longer one would spill into the header's upper bits.
  auto key = [](std::string_view k) {
    std::string out(1, static_cast<char>(0xa0 | k.size()));
    return out + std::string(k);
  };
  // A map of six entries that mixes the forms of byte strings. The nonce is a list of three
  // numbers, 1, 2 and 255, the last needing the two bytes 0xcc 0xff; the ciphertext is a list of
  // two; the signature is a real binary string of two bytes.
  const std::string ciphertext = "\x86" + key("channel") + "\x01" + key("epoch") + "\x02" +
                                 key("sender") + "\x03" + key("nonce") + "\x93\x01\x02\xcc\xff" +
                                 key("ciphertext") + "\x92\x05\x06" + key("signature") +
                                 "\xc4\x02hi";
  const std::string message =
      "\x83" + key("id") + "\x09" + key("sent_at_ms") + "\x0a" + key("msg") + ciphertext;
  // In order: a pushed message without a reply number, a page of two messages with reply number 5,
  // a page whose list is an empty binary string, and one whose list is a binary string of one
  // byte. The last two give their length explicitly, because a zero byte would otherwise end the
  // literal.
  const std::vector<std::string> frames = {
      "\x81" + key("msg") + "\x81" + key("ChannelMessage") + "\x81" + key("message") + message,
      "\x82" + key("re") + "\x05" + key("msg") + "\x81" + key("History") + "\x81" +
          key("messages") + "\x92" + message + message,
      "\x81" + key("msg") + "\x81" + key("History") + "\x81" + key("messages") +
          std::string("\xc4\x00", 2),
      "\x81" + key("msg") + "\x81" + key("History") + "\x81" + key("messages") +
          std::string("\xc4\x01\x00", 3),
  };
  for (const std::string& f : frames) {
    const Bytes bytes(f.begin(), f.end());
    SCOPED_TRACE(hex(bytes));
    EXPECT_EQ(outcome_of_views(bytes), outcome_whole(bytes));
  }
  // Equal outcomes alone would not show that the lists were read as views, so the first frame is
  // read again and its fields are checked one by one.
  const Bytes first(frames[0].begin(), frames[0].end());
  auto views = DecodedFrame::copied(first);
  ASSERT_TRUE(views.ok());
  ASSERT_NE(views.value().hot(), nullptr);
  const auto& pushed = std::get<ChannelMessageView>(views.value().hot()->value).message.msg;
  EXPECT_EQ(Bytes(pushed.nonce.bytes().begin(), pushed.nonce.bytes().end()), (Bytes{1, 2, 0xff}));
  EXPECT_EQ(pushed.signature.text(), "hi");
}

// Cut short anywhere, or with any byte replaced, a frame gives the whole
// reader's outcome: the same frame or the same error text.
TEST(HotFrame, EveryCutAndEveryDamagedByteGivesTheWholeReadersOutcome) {
  // Decoding is compared by outcome and not expected to fail, since a replaced byte may still
  // leave a valid frame, or may equal the byte it replaces.
  for (const ServerFrame& frame : hot_frames()) {
    const Bytes bytes = *encode_server_frame(frame);
    // The cut starts at no bytes at all and stops one short of the whole frame.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      const std::span<const std::uint8_t> cut(bytes.data(), n);
      ASSERT_EQ(outcome_of_views(cut), outcome_whole(cut)) << n << " of " << hex(bytes);
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // The replacements mix small numbers with bytes that change a value's type or length, such
      // as an empty array (0x90), nil (0xc0), the unassigned 0xc1, and headers that take their
      // length from the bytes after them (0xc4, 0xdc).
      for (const std::uint8_t b : {0x00, 0x01, 0x7f, 0x90, 0xa0, 0xc0, 0xc1, 0xc4, 0xdc, 0xff}) {
        Bytes damaged = bytes;
        damaged[i] = b;
        ASSERT_EQ(outcome_of_views(damaged), outcome_whole(damaged))
            << "byte " << i << " set to " << int(b) << " in " << hex(bytes);
      }
    }
  }
}

// A page of records sent in their shortest form reaches the frame's
// expansion limit at the same count for both readers.
TEST(HotFrame, TheExpansionLimitFallsAtTheSameCount) {
  // Both flags must end up set. If the counts from 1 to 40 all passed or all failed, the loop
  // would never cross the limit and equal outcomes would say nothing about where it falls.
  bool passed = false;
  bool refused = false;
  for (std::size_t n = 1; n <= 40; ++n) {
    std::string f = "\x81\xa3msg\x81\xa7History\x91";
    // The list header always has the form with a two-byte count, high byte first, so n = 40 is
    // written 0xdc 0x00 0x28. The size of the header then stays the same for each n.
    f += static_cast<char>(0xdc);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xff);
    // Each record takes 12 bytes: an array of three whose last element is an array of six, ending
    // in two empty binary strings and an empty text.
    for (std::size_t i = 0; i < n; ++i)
      f += std::string("\x93\x01\x02\x96\x01\x02\x03\xc4\x00\xc4\x00\xa0", 12);
    const Bytes bytes(f.begin(), f.end());
    const std::string whole = outcome_whole(bytes);
    EXPECT_EQ(outcome_of_views(bytes), whole) << n;
    (whole.starts_with("frame") ? passed : refused) = true;
  }
  EXPECT_TRUE(passed);
  EXPECT_TRUE(refused);
}

TEST(HotFrame, OtherMessagesAreReadWhole) {
  const ServerFrame frames[] = {
      ServerFrame{1, server_msg::Ok{}},
      ServerFrame{2, sample<server_msg::Error>(0)},
      ServerFrame{std::nullopt, sample<server_msg::Dm>(1)},
  };
  for (const ServerFrame& frame : frames) {
    const Bytes bytes = *encode_server_frame(frame);
    auto decoded = DecodedFrame::over(bytes);
    ASSERT_TRUE(decoded.ok());
    // No views for these types: hot() is null and the decoded frame is reached through whole().
    EXPECT_EQ(decoded.value().hot(), nullptr);
    ASSERT_NE(decoded.value().whole(), nullptr);
    EXPECT_TRUE(*decoded.value().whole() == frame);
    // Taking the message consumes the decoded frame, so this has to remain the last check.
    EXPECT_TRUE(std::move(decoded).value().take_msg() == frame.msg);
  }
}

// ------------------------------------------------- requests read as views

std::string request_outcome_of_views(std::span<const std::uint8_t> bytes) {
  auto views = DecodedRequest::over(bytes);
  if (!views.ok())
    return "error: " + views.error().text;
  const ClientFrame a = views.value().to_client_frame();
  // kind() is checked on each request that decodes, so the damaged inputs test it too.
  if (views.value().kind() != variant_name(a.msg))
    return "kind disagrees";
  return "frame: " + to_diagnostic(a);
}

std::string request_outcome_whole(std::span<const std::uint8_t> bytes) {
  auto whole = decode_client_frame(bytes);
  if (!whole.ok())
    return "error: " + whole.error().text;
  return "frame: " + to_diagnostic(whole.value());
}

std::vector<ClientFrame> send_channel_frames() {
  std::vector<ClientFrame> out;
  for (std::size_t k = 0; k < kSamples; ++k)
    out.push_back(
        ClientFrame{static_cast<std::uint32_t>(k + 1), sample<client_msg::SendChannel>(k)});
  return out;
}

Bytes written_request(const ClientFrame& frame, const Style& style) {
  Bytes out;
  Writer w(out);
  put(w, frame, style);
  return out;
}

TEST(HotRequest, EveryAcceptedFormReadsAsViewsToTheSameRequest) {
  for (const ClientFrame& frame : send_channel_frames()) {
    for (std::size_t s = 0; s < std::size(kStyles); ++s) {
      SCOPED_TRACE(to_diagnostic(frame) + " style " + std::to_string(s));
      const Bytes bytes = written_request(frame, kStyles[s]);
      auto views = DecodedRequest::over(bytes);
      ASSERT_TRUE(views.ok()) << views.error().text;
      // Shows that the request was read as views and did not merely decode to an equal value.
      EXPECT_NE(views.value().send_channel(), nullptr);
      EXPECT_EQ(views.value().id(), frame.id);
      EXPECT_EQ(views.value().kind(), "SendChannel");
      EXPECT_TRUE(views.value().to_client_frame() == frame);
      // This moves the request out of views, so the checks that use views come before it; the next
      // line decodes the bytes afresh.
      EXPECT_TRUE(std::move(views).value().take_client_frame() == frame);
      EXPECT_EQ(request_outcome_of_views(bytes), request_outcome_whole(bytes));
    }
  }
}

// Byte strings sent as lists of byte values are copied into the request's
// own room, which moves with it.
TEST(HotRequest, ByteListsReadAsTheWholeReaderReadsThem) {
  auto key = [](std::string_view k) {
    std::string out(1, static_cast<char>(0xa0 | k.size()));
    return out + std::string(k);
  };
  const std::string ciphertext = "\x86" + key("channel") + "\x01" + key("epoch") + "\x02" +
                                 key("sender") + "\x03" + key("nonce") + "\x93\x01\x02\xcc\xff" +
                                 key("ciphertext") + "\x92\x05\x06" + key("signature") +
                                 "\xc4\x02hi";
  // A request with id 4 whose message has two fields, the ciphertext and a silent flag set to true
  // (0xc3).
  const std::string f = "\x82" + key("id") + "\x04" + key("msg") + "\x81" + key("SendChannel") +
                        "\x82" + key("msg") + ciphertext + key("silent") + "\xc3";
  const Bytes bytes(f.begin(), f.end());
  EXPECT_EQ(request_outcome_of_views(bytes), request_outcome_whole(bytes));
  auto read = DecodedRequest::over(bytes);
  ASSERT_TRUE(read.ok());
  // The move comes before any field is read on purpose: the nonce and ciphertext views refer to
  // bytes copied into the request, and must still be valid in its new place.
  const DecodedRequest moved = std::move(read).value();
  ASSERT_NE(moved.send_channel(), nullptr);
  const ChannelCiphertextView& msg = moved.send_channel()->msg;
  EXPECT_EQ(Bytes(msg.nonce.bytes().begin(), msg.nonce.bytes().end()), (Bytes{1, 2, 0xff}));
  EXPECT_EQ(Bytes(msg.ciphertext.bytes().begin(), msg.ciphertext.bytes().end()), (Bytes{5, 6}));
  EXPECT_EQ(msg.signature.text(), "hi");
  EXPECT_TRUE(moved.send_channel()->silent);
}

// Cut short anywhere, or with any byte replaced, a request gives the whole
// reader's outcome: the same request or the same error text.
TEST(HotRequest, EveryCutAndEveryDamagedByteGivesTheWholeReadersOutcome) {
  for (const ClientFrame& frame : send_channel_frames()) {
    const Bytes bytes = *encode_client_frame(frame);
    // As for the frames, every proper prefix is tried, the empty one included.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      const std::span<const std::uint8_t> cut(bytes.data(), n);
      ASSERT_EQ(request_outcome_of_views(cut), request_outcome_whole(cut))
          << n << " of " << hex(bytes);
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      for (const std::uint8_t b : {0x00, 0x01, 0x7f, 0x90, 0xa0, 0xc0, 0xc1, 0xc4, 0xdc, 0xff}) {
        Bytes damaged = bytes;
        damaged[i] = b;
        ASSERT_EQ(request_outcome_of_views(damaged), request_outcome_whole(damaged))
            << "byte " << i << " set to " << int(b) << " in " << hex(bytes);
      }
    }
  }
}

TEST(HotRequest, OtherRequestsAreReadWhole) {
  // client_msg::History is a request and is read whole, unlike the server's message of the same
  // name, which is read as views.
  const ClientFrame frames[] = {
      ClientFrame{1, sample<client_msg::Login>(0)},
      ClientFrame{2, sample<client_msg::History>(1)},
      ClientFrame{3, sample<client_msg::MyServers>(0)},
  };
  for (const ClientFrame& frame : frames) {
    const Bytes bytes = *encode_client_frame(frame);
    auto decoded = DecodedRequest::over(bytes);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value().send_channel(), nullptr);
    ASSERT_NE(decoded.value().whole(), nullptr);
    EXPECT_TRUE(*decoded.value().whole() == frame);
    EXPECT_EQ(decoded.value().id(), frame.id);
    EXPECT_EQ(decoded.value().kind(), variant_name(frame.msg));
    // Consumes the decoded request, so it follows every other check on it.
    EXPECT_TRUE(std::move(decoded).value().take_client_frame() == frame);
  }
}

}  // namespace
}  // namespace vel::wire::test
