/*
 * Serves a small HTTP stream from memory: publishing appends to a topic's list under the mutex and
 * wakes the waiting polls, and each poll's coroutine writes the entries it has not sent yet as
 * chunks, then waits again. The coroutines and the list of polls belong to the single thread that
 * runs the I/O context, so control functions reach sockets and timers by posting to it. Topics,
 * recorded requests and settings are shared under the mutex. Entries are not removed, which lets a
 * poll keep its place as a plain index.
 */
#include "devserver/relay.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "devserver/awaitable.hpp"
#include "devserver/util.hpp"

namespace vel::devserver {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using namespace asio::experimental::awaitable_operators;

namespace {

struct Entry {
  std::string id;  // empty for a raw line
  std::string line;
};

struct Poll {
  // The timer takes its executor from the socket member, so `socket` must stay declared before
  // `wake`.
  explicit Poll(tcp::socket s) : socket(std::move(s)), wake(socket.get_executor()) {}
  tcp::socket socket;
  asio::steady_timer wake;
};

// The size is in hexadecimal: 26 bytes are announced as "1a". Empty data would give a zero size,
// which ends the body, so callers must pass at least one byte; the newline added to each line sees
// to that.
std::string chunk(const std::string& data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return std::string(size) + data + "\r\n";
}

}  // namespace

struct TestRelay::Impl {
  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  std::uint16_t port = 0;
  std::thread thread;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::map<std::string, std::vector<Entry>> topics;
  std::vector<std::string> requests;
  std::uint64_t next_id = 1;
  int failures = 0;
  unsigned failure_status = 503;
  bool close_after_each = false;
  std::atomic<std::size_t> open{0};

  // Server thread only.
  std::list<std::weak_ptr<Poll>> polls;

  void wake_all() {
    asio::post(ioc, [this] {
      for (auto& weak : polls) {
        if (auto poll = weak.lock())
          poll->wake.cancel();
      }
    });
  }

  awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kAwait);
      if (ec)
        co_return;
      auto poll = std::make_shared<Poll>(std::move(socket));
      // The list holds weak pointers, so the coroutine keeps the poll alive and an ended poll is
      // skipped when lock() returns null.
      polls.push_back(poll);
      asio::co_spawn(ioc, serve(poll), report_failure);
    }
  }

  awaitable<void> write(Poll& poll, const std::string& bytes, bool* ok) {
    auto [ec, n] = co_await asio::async_write(poll.socket, asio::buffer(bytes), kAwait);
    (void)n;
    *ok = !ec;
  }

  awaitable<void> serve(std::shared_ptr<Poll> poll) {
    // Counted before the request is read, so a connection that has sent nothing yet is already an
    // open poll.
    ++open;
    beast::flat_buffer buffer;
    http::request_parser<http::empty_body> parser;
    parser.header_limit(8 * 1024);
    auto [ec, n] = co_await http::async_read(poll->socket, buffer, parser, kAwait);
    (void)n;
    if (!ec)
      co_await answer(*poll, std::string(parser.get().target()));
    beast::error_code ignored;
    poll->socket.shutdown(tcp::socket::shutdown_both, ignored);
    poll->socket.close(ignored);
    --open;
  }

  awaitable<void> answer(Poll& poll, std::string target) {
    int fail_status = 0;
    bool close_each = false;
    {
      std::lock_guard lock(mutex);
      requests.push_back(target);
      // A failure is used up by whichever request comes next, even one whose path would get a 404,
      // since the path is examined later.
      if (failures > 0) {
        --failures;
        fail_status = static_cast<int>(failure_status);
      }
      // Read once per poll: changing the setting later does not affect a stream already open.
      close_each = close_after_each;
    }
    changed.notify_all();
    bool ok = true;
    if (fail_status != 0) {
      co_await write(poll,
                     "HTTP/1.1 " + std::to_string(fail_status) +
                         " Failed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                     &ok);
      co_return;
    }
    const std::size_t q = target.find('?');
    const std::string path = target.substr(0, q);
    const std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);
    constexpr std::string_view kSuffix = "/json";
    // The shortest accepted path has 7 characters, as in "/a/json", which gives the topic "a";
    // "//json" has 6 and names no topic.
    if (path.size() <= kSuffix.size() + 1 || !path.ends_with(kSuffix) || path[0] != '/') {
      co_await write(
          poll, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", &ok);
      co_return;
    }
    const std::string topic = path.substr(1, path.size() - 1 - kSuffix.size());
    std::string since;
    if (query.starts_with("since="))
      since = percent_decode(query.substr(6), true).value_or("");

    co_await write(poll,
                   "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\n"
                   "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n",
                   &ok);
    // The index of the next entry to send. With ids 4, 5 and 6 in the topic and since=5 it becomes
    // 2, so the stream starts at 6; without a match it stays 0 and the whole topic is sent.
    std::size_t position = 0;
    {
      std::lock_guard lock(mutex);
      const auto& entries = topics[topic];
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].id.empty() && entries[i].id == since)
          position = i + 1;
      }
    }
    std::array<char, 256> scratch{};
    while (ok) {
      std::vector<std::string> lines;
      {
        // Lines are copied out under the lock and written after its release, because the coroutine
        // must not hold the mutex while it is suspended in a write.
        std::lock_guard lock(mutex);
        const auto& entries = topics[topic];
        for (; position < entries.size(); ++position)
          lines.push_back(entries[position].line + "\n");
      }
      for (const std::string& line : lines) {
        co_await write(poll, chunk(line), &ok);
        if (!ok)
          co_return;
      }
      if (close_each && !lines.empty()) {
        co_await write(poll, "0\r\n\r\n", &ok);
        co_return;
      }
      // Lines published while the ones above were written are read before
      // waiting: a wake-up that came during a write is not lost.
      if (!lines.empty())
        continue;
      // The hour is only an upper bound: wake_all cancels the timer, and a cancelled or expired
      // wait alike leads back to reading the topic. The read beside it is there to notice the
      // connection ending.
      poll.wake.expires_after(std::chrono::hours(1));
      auto woke = co_await (poll.wake.async_wait(kAwait) ||
                            poll.socket.async_read_some(asio::buffer(scratch), kAwait));
      if (woke.index() == 1)
        co_return;  // the client went away (or sent something it should not)
      if (!poll.socket.is_open())
        co_return;
    }
  }
};

TestRelay::TestRelay() : impl_(std::make_unique<Impl>()) {
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  asio::co_spawn(impl_->ioc, impl_->accept_loop(), report_failure);
  impl_->thread = std::thread([impl = impl_.get()] { impl->ioc.run(); });
}

TestRelay::~TestRelay() {
  asio::post(impl_->ioc, [impl = impl_.get()] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
    for (auto& weak : impl->polls) {
      if (auto poll = weak.lock())
        poll->socket.close(ignored);
    }
    // Makes run() return, so that the join below can finish before Impl is destroyed.
    impl->ioc.stop();
  });
  impl_->thread.join();
}

std::string TestRelay::base_url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

std::string TestRelay::publish(const std::string& topic, const std::string& message) {
  std::string id;
  {
    std::lock_guard lock(impl_->mutex);
    id = std::to_string(impl_->next_id++);
    impl_->topics[topic].push_back(
        Entry{id, "{\"id\":" + json_string(id) +
                      ",\"event\":\"message\",\"message\":" + json_string(message) + "}"});
  }
  impl_->wake_all();
  return id;
}

void TestRelay::publish_line(const std::string& topic, const std::string& line) {
  {
    std::lock_guard lock(impl_->mutex);
    // Without an id the entry cannot match `since`, yet it still takes a position in the stream.
    impl_->topics[topic].push_back(Entry{{}, line});
  }
  impl_->wake_all();
}

void TestRelay::fail_next(int count, unsigned status) {
  std::lock_guard lock(impl_->mutex);
  impl_->failures = count;
  impl_->failure_status = status;
}

void TestRelay::set_close_after_each(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->close_after_each = on;
}

void TestRelay::drop_all() {
  asio::post(impl_->ioc, [impl = impl_.get()] {
    beast::error_code ignored;
    for (auto& weak : impl->polls) {
      if (auto poll = weak.lock())
        poll->socket.close(ignored);
    }
  });
}

std::vector<std::string> TestRelay::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

bool TestRelay::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  // Counts requests since the relay started, failed and refused ones included, so earlier polls
  // can meet the target at once.
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->requests.size() >= count; });
}

std::size_t TestRelay::open_polls() const {
  return impl_->open.load();
}

}  // namespace vel::devserver
