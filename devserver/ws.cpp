#include "devserver/ws.hpp"

#include <deque>
#include <iostream>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "devserver/awaitable.hpp"
#include "devserver/util.hpp"

namespace vel::devserver {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::awaitable;

namespace {

// Also bounds the closing handshake.
constexpr auto kHandshakeTimeout = std::chrono::seconds(3);

// One WebSocket connection. A reader and a writer coroutine share it; both
// run on the server thread, so the queue and flags need no lock.
class WsLink final : public Link {
 public:
  WsLink(LinkHooks& hooks, std::uint64_t id, FlexStream&& stream, ConnectionSlot slot)
      : Link(id),
        hooks_(hooks),
        slot_(std::move(slot)),
        limits_(hooks.queue_limits()),
        ws_(std::move(stream)),
        wake_(ws_.get_executor()),
        resume_(ws_.get_executor()) {
    opened_at = hooks.monotonic_now();
  }

  void enqueue(Outgoing out) override {
    if (!open || closing_)
      return;
    if (out.kind == Outgoing::Kind::Close || out.kind == Outgoing::Kind::Drop) {
      closing_ = true;
    } else if (!queue_.empty() && (queue_.size() >= limits_.max_messages ||
                                   queued_bytes_ + out.bytes.size() > limits_.max_bytes)) {
      // A peer this far behind is not reading: it is dropped rather than
      // left to grow the queue without end. A Close would wait behind the
      // queue, so the socket is closed at once.
      std::cerr << "veyra-devserver: connection " << caller.connection
                << " fell too far behind and was closed\n";
      shut();
      return;
    }
    queued_bytes_ += out.bytes.size();
    queue_.push_back(std::move(out));
    wake_.cancel();
  }

  asio::any_io_executor executor() { return ws_.get_executor(); }

  void set_reading(bool on) override {
    reading_ = on;
    resume_.cancel();
  }

  void shut() override {
    open = false;
    beast::error_code ignored;
    auto& socket = ws_.next_layer().tcp().socket();
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    wake_.cancel();
    resume_.cancel();
    queue_.clear();
    queued_bytes_ = 0;
  }

  static awaitable<void> run(std::shared_ptr<WsLink> self, HttpRequest req) {
    auto& ws = self->ws_;
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.handshake_timeout = kHandshakeTimeout;
    ws.set_option(timeouts);
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "veyra-devserver"); }));
    // A message over the limit fails the read and closes the connection.
    ws.read_message_max(self->hooks_.max_message_bytes());
    ws.binary(true);
    auto [ec] = co_await ws.async_accept(req, kAwait);
    if (ec)
      co_return;

    self->hooks_.attach(self);
    asio::co_spawn(ws.get_executor(), write_loop(self), report_failure);
    co_await read_loop(self);
    self->hooks_.detach(*self);
    // Given back with the detach, so that whoever sees the connection gone
    // also finds its place free.
    self->slot_.release();
    self->shut();
  }

 private:
  static awaitable<void> read_loop(std::shared_ptr<WsLink> self) {
    for (;;) {
      while (!self->reading_ && self->open) {
        self->resume_.expires_at(asio::steady_timer::time_point::max());
        auto [ec] = co_await self->resume_.async_wait(kAwait);
        (void)ec;
      }
      if (!self->open)
        co_return;
      self->buffer_.clear();
      auto [ec, n] = co_await self->ws_.async_read(self->buffer_, kAwait);
      (void)n;
      if (ec)
        co_return;  // closed by the peer, a broken socket, or a message over the limit
      if (!self->ws_.got_binary())
        continue;  // text messages carry nothing of the protocol
      // A read already under way when reading stopped keeps its message
      // until reading resumes.
      while (!self->reading_ && self->open) {
        self->resume_.expires_at(asio::steady_timer::time_point::max());
        auto [wait_ec] = co_await self->resume_.async_wait(kAwait);
        (void)wait_ec;
      }
      if (!self->open)
        co_return;
      const auto data = self->buffer_.cdata();
      self->hooks_.on_message(
          self, std::span(static_cast<const std::uint8_t*>(data.data()), data.size()));
    }
  }

  static awaitable<void> write_loop(std::shared_ptr<WsLink> self) {
    auto& ws = self->ws_;
    for (;;) {
      while (self->queue_.empty() && self->open) {
        self->wake_.expires_at(asio::steady_timer::time_point::max());
        auto [ec] = co_await self->wake_.async_wait(kAwait);
        (void)ec;
      }
      if (!self->open)
        co_return;
      Outgoing out = std::move(self->queue_.front());
      self->queue_.pop_front();
      self->queued_bytes_ -= out.bytes.size();
      switch (out.kind) {
        case Outgoing::Kind::Message: {
          auto [ec, n] = co_await ws.async_write(asio::buffer(out.bytes), kAwait);
          (void)n;
          if (ec) {
            self->shut();
            co_return;
          }
          break;
        }
        case Outgoing::Kind::Raw: {
          auto [ec, n] =
              co_await asio::async_write(ws.next_layer(), asio::buffer(out.bytes), kAwait);
          (void)n;
          if (ec) {
            self->shut();
            co_return;
          }
          break;
        }
        case Outgoing::Kind::Close: {
          auto [ec] = co_await ws.async_close(websocket::close_code::normal, kAwait);
          (void)ec;
          self->shut();
          co_return;
        }
        case Outgoing::Kind::Drop:
          self->shut();
          co_return;
      }
    }
  }

  LinkHooks& hooks_;
  ConnectionSlot slot_;
  QueueLimits limits_;
  websocket::stream<FlexStream> ws_;
  beast::flat_buffer buffer_;
  std::deque<Outgoing> queue_;
  std::size_t queued_bytes_ = 0;
  asio::steady_timer wake_;    // cancelled when something is queued
  asio::steady_timer resume_;  // cancelled when reading resumes
  bool reading_ = true;
  bool closing_ = false;
};

}  // namespace

void spawn_websocket(LinkHooks& hooks, FlexStream stream, HttpRequest req, ConnectionSlot slot) {
  auto link =
      std::make_shared<WsLink>(hooks, hooks.next_link_id(), std::move(stream), std::move(slot));
  const auto executor = link->executor();
  asio::co_spawn(executor, WsLink::run(std::move(link), std::move(req)), report_failure);
}

}  // namespace vel::devserver
