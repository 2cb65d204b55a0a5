// A channel message's send→push round trip between two users through an
// in-process development server on loopback, against a raw WebSocket echo of
// a frame of the same size over the same loopback, in the same run:
//   channel_round_trip           send_channel by one user until the other's
//                                event stream has posted the decrypted message
//   channel_round_trip_baseline  one binary WebSocket message to a Beast echo
//                                server and back
//   channel_round_trip_floor     what a send cannot do without: two such echo
//                                round trips (the channel's info, then the
//                                message itself), one Ed25519 signature and
//                                one verification of the signed bytes
//   channel_round_trip_db_file   the same round trip with the server's
//                                database in a file
//   channel_messages_per_second  back-to-back sends on one connection until
//                                the reader has them all
// Each round trip also reports its p50 and p99 in microseconds; the send→push
// round trip also the process's context switches per message (voluntary and
// involuntary, all threads: the clients, the server and this one). The
// summary at the end prints each mean as a ratio of its baseline, then the
// send→push p50 against the floor's and the echo's p50 (medians over the
// repetitions) and its p99 against its p50.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <sys/resource.h>

#include "bench/ratio_reporter.hpp"
#include "core/api/channel_messages.hpp"
#include "core/client/request.hpp"
#include "core/client/runtime.hpp"
#include "core/crypto/channel.hpp"
#include "core/crypto/primitives.hpp"
#include "core/session/messenger_app.hpp"
#include "core/wire/frame.hpp"
#include "devserver/server.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
namespace cm = vel::wire::client_msg;
namespace sm = vel::wire::server_msg;
using App = vel::session::MessengerApp::Ptr;
using Clock = std::chrono::steady_clock;

const std::string kText = "see you at the usual place at eight, bring the maps";

[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "messaging_bench: %s\n", what.c_str());
  std::abort();
}

template <class T>
T block_on(vel::client::Task<T> task) {
  return vel::client::core_runtime().block_on(std::move(task));
}

template <class T, class E>
T must(vel::Result<T, E> result, const char* what) {
  if (!result)
    give_up(std::string(what) + ": " + result.error().text());
  return std::move(result).value();
}

// Counts the channel messages a session's event stream posts.
class CountingSink : public vel::session::EventSink {
 public:
  bool post(const vel::session::UiEvent& event) override {
    if (std::holds_alternative<vel::session::ui::ChannelMessage>(event)) {
      {
        const std::lock_guard lock(mutex_);
        ++count_;
      }
      // Outside the lock, so that the woken waiter does not block on it.
      arrived_.notify_all();
    }
    return true;
  }
  // Waits until `count` messages have arrived.
  void wait_for(std::uint64_t count) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ >= count; }))
      give_up("a channel message did not arrive");
  }
  std::uint64_t count() {
    const std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::uint64_t count_ = 0;
};

template <class T>
T ask(const App& app, vel::wire::ClientMsg msg, const char* what) {
  return must(
      block_on(vel::client::client_request_as<T>(app->current_connection(), std::move(msg))), what);
}

vel::client::Task<vel::client::ClientResult<vel::client::Done>> rotate(App app,
                                                                       std::int64_t channel) {
  auto client = co_await app->client()->lock();
  auto rotated = co_await client->rotate_channel_key(channel);
  co_return rotated;
}

// Two users on an in-process server, sharing a keyed text channel; the
// reader's event stream counts what arrives.
struct Conversation {
  explicit Conversation(vel::devserver::ServerOptions options = {});

  void send() { must(block_on(vel::api::send_channel(writer, channel, kText)), "send_channel"); }

  vel::devserver::TestServer server;
  App writer;
  App reader;
  std::shared_ptr<CountingSink> sink = std::make_shared<CountingSink>();
  std::int64_t channel = 0;
  std::size_t frame_bytes = 0;   // one SendChannel request frame as sent
  std::size_t signed_bytes = 0;  // what its author signed
};

Conversation::Conversation(vel::devserver::ServerOptions options) : server(std::move(options)) {
  writer = must(block_on(vel::session::MessengerApp::register_account(server.ws_url(), "writer")),
                "register");
  reader = must(block_on(vel::session::MessengerApp::register_account(server.ws_url(), "reader")),
                "register");
  block_on(reader->events(sink));
  const auto guild = ask<sm::ServerCreated>(writer, cm::CreateServer{"Guild"}, "server").server;
  channel = ask<sm::ChannelCreated>(
                writer,
                cm::CreateChannel{guild, "general", true, vel::wire::ChannelKind::Text, true, false,
                                  false, false},
                "channel")
                .channel;
  const auto code = ask<sm::Invite>(writer, cm::CreateInvite{guild, false, 0, 0}, "invite").code;
  ask<sm::Joined>(reader, cm::JoinInvite{code}, "join");
  must(block_on(rotate(writer, channel)), "rotate");

  // One message to warm up, and the size of its frame for the baseline.
  send();
  sink->wait_for(1);
  for (const auto& frame : server.frames()) {
    if (const auto* sent = std::get_if<cm::SendChannel>(&frame.msg())) {
      frame_bytes = must(vel::wire::encode_client_frame(*frame.frame), "encode").size();
      signed_bytes =
          vel::crypto::kChannelContextBytes + sent->msg.nonce.size() + sent->msg.ciphertext.size();
    }
  }
  server.clear_frames();
}

Conversation& conversation() {
  static Conversation c;
  return c;
}

// The same conversation on a server whose database is a file (in a fresh
// folder under the temporary directory, removed at exit).
struct FileConversation {
  struct Folder {
    std::string path;
    Folder() {
      std::string pattern = (std::filesystem::temp_directory_path() / "messaging_bench.XXXXXX");
      if (mkdtemp(pattern.data()) == nullptr)
        give_up("mkdtemp failed");
      path = pattern;
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static vel::devserver::ServerOptions options(const Folder& folder) {
    vel::devserver::ServerOptions o;
    o.db_path = folder.path + "/devserver.db";
    return o;
  }

  Folder folder;  // goes after the server
  Conversation conversation{options(folder)};
};

Conversation& file_conversation() {
  static FileConversation c;
  return c.conversation;
}

// A WebSocket echo server on 127.0.0.1 with one client connected to it.
struct Echo {
  asio::io_context server_io;
  tcp::acceptor acceptor{server_io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::thread thread;
  asio::io_context client_io;
  websocket::stream<tcp::socket> client{client_io};

  Echo() {
    thread = std::thread([this] {
      websocket::stream<tcp::socket> ws{acceptor.accept()};
      ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
      ws.accept();
      beast::flat_buffer buffer;
      beast::error_code ec;
      for (;;) {
        ws.read(buffer, ec);
        if (ec)
          return;
        ws.binary(true);
        ws.write(buffer.data(), ec);
        if (ec)
          return;
        buffer.consume(buffer.size());
      }
    });
    client.next_layer().connect(acceptor.local_endpoint());
    client.handshake("127.0.0.1", "/ws");
    client.binary(true);
  }
  ~Echo() {
    beast::error_code ec;
    client.close(websocket::close_code::normal, ec);
    thread.join();
  }
};

Echo& echo() {
  static Echo e;
  return e;
}

void report_percentiles(benchmark::State& state, std::vector<double> micros) {
  if (micros.empty())
    return;
  std::sort(micros.begin(), micros.end());
  const auto at = [&](double q) {
    return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))];
  };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
}

double micros_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Context switches of the whole process so far: voluntary (a thread waited)
// and involuntary (a thread was preempted, which a busy machine adds).
struct Switches {
  std::int64_t voluntary = 0;
  std::int64_t involuntary = 0;
};
Switches context_switches() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0)
    give_up("getrusage failed");
  return {static_cast<std::int64_t>(usage.ru_nvcsw), static_cast<std::int64_t>(usage.ru_nivcsw)};
}

// One echo round trip of `frame`.
void echo_once(Echo& e, const std::vector<std::uint8_t>& frame, beast::flat_buffer& buffer) {
  e.client.write(asio::buffer(frame));
  e.client.read(buffer);
  if (buffer.size() != frame.size())
    give_up("the echo came back with another size");
  buffer.consume(buffer.size());
}

void round_trips(benchmark::State& state, Conversation& c) {
  std::uint64_t expected = c.sink->count();
  std::vector<double> micros;
  const Switches before = context_switches();
  for (auto _ : state) {
    const auto start = Clock::now();
    c.send();
    c.sink->wait_for(++expected);
    micros.push_back(micros_since(start));
  }
  const Switches after = context_switches();
  const auto voluntary = static_cast<double>(after.voluntary - before.voluntary);
  const auto involuntary = static_cast<double>(after.involuntary - before.involuntary);
  report_percentiles(state, std::move(micros));
  // Per message: all of them (the goal's measure), and the voluntary ones.
  state.counters["ctx_switches"] =
      benchmark::Counter(voluntary + involuntary, benchmark::Counter::kAvgIterations);
  state.counters["ctx_voluntary"] =
      benchmark::Counter(voluntary, benchmark::Counter::kAvgIterations);
  c.server.clear_frames();
}

void channel_round_trip(benchmark::State& state) {
  round_trips(state, conversation());
}

// With the server's database in a file: what its commits cost on top.
void channel_round_trip_db_file(benchmark::State& state) {
  round_trips(state, file_conversation());
}

void channel_round_trip_baseline(benchmark::State& state) {
  Echo& e = echo();
  const std::vector<std::uint8_t> frame(conversation().frame_bytes, 0x5A);
  beast::flat_buffer buffer;
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = Clock::now();
    echo_once(e, frame, buffer);
    micros.push_back(micros_since(start));
  }
  report_percentiles(state, std::move(micros));
  state.counters["frame_bytes"] = static_cast<double>(frame.size());
}

void channel_round_trip_floor(benchmark::State& state) {
  Echo& e = echo();
  const Conversation& c = conversation();
  const std::vector<std::uint8_t> frame(c.frame_bytes, 0x5A);
  const vel::crypto::Bytes message(c.signed_bytes, 0xA5);
  const vel::crypto::Ed25519KeyPair key = vel::crypto::ed25519_generate();
  beast::flat_buffer buffer;
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = Clock::now();
    echo_once(e, frame, buffer);
    const vel::crypto::Ed25519Signature signature = vel::crypto::ed25519_sign(key, message);
    echo_once(e, frame, buffer);
    if (!vel::crypto::ed25519_verify(key.public_key(), message, signature))
      give_up("a signature of the floor did not verify");
    micros.push_back(micros_since(start));
  }
  report_percentiles(state, std::move(micros));
}

void channel_messages_per_second(benchmark::State& state) {
  Conversation& c = conversation();
  constexpr int kBatch = 100;
  std::uint64_t expected = c.sink->count();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i)
      c.send();
    expected += kBatch;
    c.sink->wait_for(expected);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  c.server.clear_frames();
}

BENCHMARK(channel_round_trip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(channel_round_trip_baseline)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(channel_round_trip_db_file)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(channel_round_trip_floor)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(channel_messages_per_second)->UseRealTime()->Unit(benchmark::kMillisecond);

// The usual table and ratios, then the send→push round trip's percentiles
// against the floor and the echo: each the median over the repetitions.
class SendPushReporter : public vel::bench::RatioReporter {
 public:
  SendPushReporter() : RatioReporter("a raw WebSocket echo over the same loopback") {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred)
        continue;
      for (const char* counter : {"p50_us", "p99_us", "ctx_switches", "ctx_voluntary"}) {
        if (auto it = r.counters.find(counter); it != r.counters.end())
          samples_[r.run_name.function_name + "/" + counter].push_back(it->second.value);
      }
    }
    RatioReporter::ReportRuns(runs);
  }

  void Finalize() override {
    RatioReporter::Finalize();
    const double p50 = median("channel_round_trip/p50_us");
    const double p99 = median("channel_round_trip/p99_us");
    const double floor = median("channel_round_trip_floor/p50_us");
    const double echo = median("channel_round_trip_baseline/p50_us");
    if (p50 <= 0)
      return;
    std::printf("\nsend->push round trip (medians over the repetitions):\n");
    std::printf("  p50 %.1f us, p99 %.1f us, %.1f context switches per message (%.1f voluntary)\n",
                p50, p99, median("channel_round_trip/ctx_switches"),
                median("channel_round_trip/ctx_voluntary"));
    if (floor > 0)
      std::printf("  p50 / floor p50 (%.1f us)  %.2f   (goal <= 1.5)\n", floor, p50 / floor);
    if (echo > 0)
      std::printf("  p50 / echo p50 (%.1f us)   %.2f   (goal <= 15)\n", echo, p50 / echo);
    std::printf("  p99 / p50                  %.2f   (goal <= 3)\n", p99 / p50);
  }

 private:
  double median(const std::string& key) const {
    auto it = samples_.find(key);
    if (it == samples_.end() || it->second.empty())
      return 0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

  std::map<std::string, std::vector<double>> samples_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SendPushReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
