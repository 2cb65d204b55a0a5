// Wire encode and decode against a raw MessagePack baseline (msgpuck) packing
// and parsing the same values in the same run. The summary at the end prints
// each of our timings as a ratio of its baseline.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.hpp"

// This must be defined before the include below: msgpuck then emits its non-inline functions and
// tables here, which a program needs from exactly one source file.
#define MP_SOURCE 1
#include <msgpuck.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/wire/frame.hpp"
#include "core/wire/hot_frame.hpp"

namespace {

using namespace vel::wire;

// Builds a message that depends on `i` alone, so separate calls give equal values and both sides
// of a comparison work on the same data. The field sizes stay fixed at 24, 180 and 86 bytes while
// sender, nonce and ciphertext vary.
ChannelCiphertext sample_ciphertext(std::int64_t i) {
  ChannelCiphertext c;
  c.channel = 1234567;
  c.epoch = 3;
  c.sender = 987654321 + i;
  c.nonce.assign(24, static_cast<std::uint8_t>(i));
  // The cast keeps the low eight bits: for i = 49 the product 343 is stored as 87.
  c.ciphertext.assign(180, static_cast<std::uint8_t>(i * 7));
  c.signature = std::string(86, 'S');
  return c;
}

ClientFrame send_channel_frame() {
  return ClientFrame{42, client_msg::SendChannel{sample_ciphertext(1), false}};
}

// Fifty messages with ids 1000 to 1049, sent one second apart. The frame answers request 7, so
// `re` is set, which mp_history relies on.
ServerFrame history_frame() {
  server_msg::History h;
  for (std::int64_t i = 0; i < 50; ++i) {
    h.messages.push_back(StoredMessage{1000 + i, 1700000000000 + i * 1000, sample_ciphertext(i)});
  }
  return ServerFrame{7, h};
}

// ---- baseline: the same values packed and parsed with msgpuck

char* mp_key(char* p, const char* k) {
  // Returns the position just after the key, so a call can be nested as the first argument of the
  // function that writes the value. The string "epoch", for example, takes six bytes: one of
  // header and five of text.
  return mp_encode_str(p, k, static_cast<std::uint32_t>(std::strlen(k)));
}

// The sign picks the function because mp_encode_int accepts negative numbers only; zero and above
// must go through mp_encode_uint.
char* mp_int(char* p, std::int64_t v) {
  return v >= 0 ? mp_encode_uint(p, static_cast<std::uint64_t>(v)) : mp_encode_int(p, v);
}

// The count given to the map header must equal the pairs written after it, and their order must
// follow the encoder's, or the byte comparison in encode_baseline fails. A field added to the
// encoder needs its pair here and a higher count.
char* mp_ciphertext(char* p, const ChannelCiphertext& c) {
  p = mp_encode_map(p, 6);
  p = mp_int(mp_key(p, "channel"), c.channel);
  p = mp_int(mp_key(p, "epoch"), c.epoch);
  p = mp_int(mp_key(p, "sender"), c.sender);
  p = mp_encode_bin(mp_key(p, "nonce"), reinterpret_cast<const char*>(c.nonce.data()),
                    static_cast<std::uint32_t>(c.nonce.size()));
  p = mp_encode_bin(mp_key(p, "ciphertext"), reinterpret_cast<const char*>(c.ciphertext.data()),
                    static_cast<std::uint32_t>(c.ciphertext.size()));
  p = mp_encode_str(mp_key(p, "signature"), c.signature.data(),
                    static_cast<std::uint32_t>(c.signature.size()));
  return p;
}

// The message is a map with a single pair whose key names its kind, set inside the outer map of id
// and message. Nothing here checks the room in `buf`; the caller provides a large enough buffer.
// Returns the bytes written.
std::size_t mp_send_channel(char* buf, const ClientFrame& f) {
  const auto& sc = std::get<client_msg::SendChannel>(f.msg);
  char* p = mp_encode_map(buf, 2);
  p = mp_encode_uint(mp_key(p, "id"), f.id);
  p = mp_key(p, "msg");
  p = mp_encode_map(p, 1);
  p = mp_encode_map(mp_key(p, "SendChannel"), 2);
  p = mp_ciphertext(mp_key(p, "msg"), sc.msg);
  p = mp_encode_bool(mp_key(p, "silent"), sc.silent);
  return static_cast<std::size_t>(p - buf);
}

std::size_t mp_history(char* buf, const ServerFrame& f) {
  const auto& h = std::get<server_msg::History>(f.msg);
  char* p = mp_encode_map(buf, 2);
  // Dereferencing `re` requires a frame that answers a request. history_frame sets it;
  // channel_message_frame does not, so that frame must not be passed here.
  p = mp_encode_uint(mp_key(p, "re"), *f.re);
  p = mp_key(p, "msg");
  p = mp_encode_map(p, 1);
  p = mp_encode_map(mp_key(p, "History"), 1);
  p = mp_encode_array(mp_key(p, "messages"), static_cast<std::uint32_t>(h.messages.size()));
  for (const auto& m : h.messages) {
    p = mp_encode_map(p, 3);
    p = mp_int(mp_key(p, "id"), m.id);
    p = mp_int(mp_key(p, "sent_at_ms"), m.sent_at_ms);
    p = mp_ciphertext(mp_key(p, "msg"), m.msg);
  }
  return static_cast<std::size_t>(p - buf);
}

// A bare parse: walks every key and value, touching each, building nothing.
std::uint64_t mp_walk(const char** p) {
  // The sum has no meaning of its own. It makes the result depend on the values read, so that the
  // compiler cannot drop the parsing, and it may wrap around.
  std::uint64_t acc = 0;
  // Looking at the type byte does not move the cursor; the decoder chosen in each case moves `*p`
  // past the item. After the outermost call returns, `*p` stands at the end of the frame.
  switch (mp_typeof(**p)) {
    case MP_MAP: {
      std::uint32_t n = mp_decode_map(p);
      for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t len = 0;
        const char* k = mp_decode_str(p, &len);
        // Keys are taken to be non-empty strings, as in the frames built above. The key "id" adds
        // 105 for its first letter and 2 for its length, 107 in all.
        acc += static_cast<std::uint8_t>(k[0]) + len;
        acc += mp_walk(p);
      }
      break;
    }
    case MP_ARRAY: {
      std::uint32_t n = mp_decode_array(p);
      for (std::uint32_t i = 0; i < n; ++i)
        acc += mp_walk(p);
      break;
    }
    case MP_UINT:
      acc += mp_decode_uint(p);
      break;
    case MP_INT:
      acc += static_cast<std::uint64_t>(mp_decode_int(p));
      break;
    case MP_STR: {
      std::uint32_t len = 0;
      const char* s = mp_decode_str(p, &len);
      // An empty string has no first byte to read, so it adds zero. The signature of 86 letters
      // 'S' adds 86 + 83 = 169.
      acc += len + static_cast<std::uint8_t>(len ? s[0] : 0);
      break;
    }
    case MP_BIN: {
      std::uint32_t len = 0;
      const char* s = mp_decode_bin(p, &len);
      acc += len + static_cast<std::uint8_t>(len ? s[0] : 0);
      break;
    }
    case MP_BOOL:
      acc += mp_decode_bool(p) ? 1 : 0;
      break;
    default:
      // Types not handled above still have to be stepped over whole, or the enclosing map or array
      // would go on reading from the middle of a value.
      mp_next(p);
      break;
  }
  return acc;
}

// ---- benchmarks

void BM_EncodeSendChannel(benchmark::State& st) {
  // The frame is built outside the loop, so only the encoding and the release of its result are
  // timed.
  const ClientFrame f = send_channel_frame();
  for (auto _ : st) {
    auto b = encode_client_frame(f);
    benchmark::DoNotOptimize(b);
  }
}
// The baselines write the same bytes as ours (checked once before timing)
// into a buffer of the same exact size, allocated per frame as ours is and,
// like ours, not zero-filled.
template <class Frame>
void encode_baseline(benchmark::State& st, const Frame& f, const Bytes& ours,
                     std::size_t (*pack)(char*, const Frame&)) {
  {
    // The 64 spare bytes let a packer that writes slightly too much be reported by the size
    // comparison below instead of running past the buffer.
    std::vector<char> check(ours.size() + 64);
    const std::size_t n = pack(check.data(), f);
    // The sizes are compared first, so memcmp runs only when both buffers hold `n` bytes.
    if (n != ours.size() || std::memcmp(check.data(), ours.data(), n) != 0) {
      st.SkipWithError("the baseline does not write the same bytes as the encoder");
      return;
    }
  }
  for (auto _ : st) {
    // Plain new leaves the characters uninitialised, whereas std::make_unique<char[]> would zero
    // them and add that cost to the baseline.
    std::unique_ptr<char[]> buf(new char[ours.size()]);
    benchmark::DoNotOptimize(pack(buf.get(), f));
    benchmark::DoNotOptimize(buf);
    // Makes the compiler assume the buffer's memory is read, so the stores made by `pack` are not
    // removed as dead.
    benchmark::ClobberMemory();
  }
}

void BM_EncodeSendChannel_baseline(benchmark::State& st) {
  const ClientFrame f = send_channel_frame();
  // The encoded result is a temporary that lives until this whole call ends, so the reference
  // `ours` stays valid through the timing loop.
  encode_baseline(st, f, *encode_client_frame(f), &mp_send_channel);
}
void BM_EncodeHistory(benchmark::State& st) {
  const ServerFrame f = history_frame();
  for (auto _ : st) {
    auto b = encode_server_frame(f);
    benchmark::DoNotOptimize(b);
  }
}
void BM_EncodeHistory_baseline(benchmark::State& st) {
  const ServerFrame f = history_frame();
  encode_baseline(st, f, *encode_server_frame(f), &mp_history);
}
// A bare parse of the frame `b`, the baseline of each decode below.
void bare_parse(benchmark::State& st, const Bytes& b) {
  for (auto _ : st) {
    // The cursor is set back on each pass because mp_walk leaves it at the end of the frame.
    const char* p = reinterpret_cast<const char*>(b.data());
    benchmark::DoNotOptimize(mp_walk(&p));
  }
}
// A request as the server reads it: a channel message as views over the
// frame's bytes.
void BM_DecodeSendChannel(benchmark::State& st) {
  const Bytes b = *encode_client_frame(send_channel_frame());
  // Checked once before timing: if the request were not read as views, the loop would measure
  // another path under this benchmark's name.
  if (!DecodedRequest::over(b).ok() || DecodedRequest::over(b).value().send_channel() == nullptr) {
    st.SkipWithError("the request is not read as views");
    return;
  }
  for (auto _ : st) {
    auto f = DecodedRequest::over(b);
    benchmark::DoNotOptimize(f);
  }
}
void BM_DecodeSendChannel_baseline(benchmark::State& st) {
  bare_parse(st, *encode_client_frame(send_channel_frame()));
}
// The same request read whole into owning values, as every other request is.
void BM_DecodeSendChannelWhole(benchmark::State& st) {
  const Bytes b = *encode_client_frame(send_channel_frame());
  for (auto _ : st) {
    auto f = decode_client_frame(b);
    benchmark::DoNotOptimize(f);
  }
}
void BM_DecodeSendChannelWhole_baseline(benchmark::State& st) {
  bare_parse(st, *encode_client_frame(send_channel_frame()));
}
// A received frame as the client reads it: the hot messages as views over
// the frame's bytes in one arena.
void decode_received(benchmark::State& st, const Bytes& b) {
  // The same guard as for requests: a frame without a hot message is reported as an error and not
  // timed.
  if (!DecodedFrame::over(b).ok() || DecodedFrame::over(b).value().hot() == nullptr) {
    st.SkipWithError("the frame is not read as views");
    return;
  }
  for (auto _ : st) {
    auto f = DecodedFrame::over(b);
    benchmark::DoNotOptimize(f);
  }
}
// A frame that answers no request, hence the empty `re`; it carries one stored message where
// history_frame carries fifty.
ServerFrame channel_message_frame() {
  return ServerFrame{std::nullopt, server_msg::ChannelMessage{
                                       StoredMessage{1000, 1700000000000, sample_ciphertext(1)}}};
}
void BM_DecodeHistory(benchmark::State& st) {
  decode_received(st, *encode_server_frame(history_frame()));
}
void BM_DecodeHistory_baseline(benchmark::State& st) {
  bare_parse(st, *encode_server_frame(history_frame()));
}
// The same frame read whole into owning values, as every other message is.
void BM_DecodeHistoryWhole(benchmark::State& st) {
  const Bytes b = *encode_server_frame(history_frame());
  for (auto _ : st) {
    auto f = decode_server_frame(b);
    benchmark::DoNotOptimize(f);
  }
}
void BM_DecodeHistoryWhole_baseline(benchmark::State& st) {
  bare_parse(st, *encode_server_frame(history_frame()));
}
void BM_DecodeChannelMessage(benchmark::State& st) {
  decode_received(st, *encode_server_frame(channel_message_frame()));
}
void BM_DecodeChannelMessage_baseline(benchmark::State& st) {
  bare_parse(st, *encode_server_frame(channel_message_frame()));
}

// Benchmarks run in registration order by default, so keeping each one next to its baseline times
// the two close together.
BENCHMARK(BM_EncodeSendChannel);
BENCHMARK(BM_EncodeSendChannel_baseline);
BENCHMARK(BM_DecodeSendChannel);
BENCHMARK(BM_DecodeSendChannel_baseline);
BENCHMARK(BM_DecodeSendChannelWhole);
BENCHMARK(BM_DecodeSendChannelWhole_baseline);
BENCHMARK(BM_EncodeHistory);
BENCHMARK(BM_EncodeHistory_baseline);
BENCHMARK(BM_DecodeHistory);
BENCHMARK(BM_DecodeHistory_baseline);
BENCHMARK(BM_DecodeHistoryWhole);
BENCHMARK(BM_DecodeHistoryWhole_baseline);
BENCHMARK(BM_DecodeChannelMessage);
BENCHMARK(BM_DecodeChannelMessage_baseline);

}  // namespace

int main(int argc, char** argv) {
  return vel::bench::run_with_ratios(argc, argv, "the msgpuck baseline");
}
