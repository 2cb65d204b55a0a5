// One stream type for plain TCP and TLS connections, chosen at run time, so
// that the HTTP and WebSocket layers above it are compiled once instead of
// once per transport. Internal to the devserver.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace vel::devserver {

class FlexStream {
 public:
  using executor_type = boost::asio::any_io_executor;
  using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
  using ReadHandler =
      boost::asio::any_completion_handler<void(boost::beast::error_code, std::size_t)>;
  using WriteHandler = ReadHandler;
  using TeardownHandler = boost::asio::any_completion_handler<void(boost::beast::error_code)>;

  explicit FlexStream(boost::beast::tcp_stream plain) : plain_(std::move(plain)) {}
  explicit FlexStream(std::unique_ptr<TlsStream> tls) : tls_(std::move(tls)) {}

  executor_type get_executor() { return tcp().get_executor(); }
  // The TCP stream underneath, for time limits and closing.
  boost::beast::tcp_stream& tcp() { return tls_ ? boost::beast::get_lowest_layer(*tls_) : *plain_; }

  // The buffers of one write: a WebSocket frame's header and its payload go
  // out together (one writev, or one TLS record), not as two small writes.
  static constexpr std::size_t kMaxGather = 8;
  using Gather = std::array<boost::asio::const_buffer, kMaxGather>;

  // Reads into the first non-empty buffer only, which a read_some may always
  // do; writes from the first kMaxGather buffers at once.
  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::beast::error_code, std::size_t)>(
        [this](auto handler, boost::asio::mutable_buffer b) { read_some(b, std::move(handler)); },
        token, first_buffer<boost::asio::mutable_buffer>(buffers));
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::beast::error_code, std::size_t)>(
        [this](auto handler, const Gather& g) { write_some(g, std::move(handler)); }, token,
        gather(buffers));
  }

  // The WebSocket layer's customisation points, found by argument-dependent lookup.
  friend void teardown(boost::beast::role_type role, FlexStream& s, boost::beast::error_code& ec) {
    if (s.tls_) {
      boost::beast::teardown(role, *s.tls_, ec);
    } else {
      boost::beast::websocket::teardown(role, s.plain_->socket(), ec);
    }
  }

  template <class Handler>
  friend void async_teardown(boost::beast::role_type role, FlexStream& s, Handler&& handler) {
    s.teardown_async(role, TeardownHandler(std::forward<Handler>(handler)));
  }

  friend void beast_close_socket(FlexStream& s) {
    boost::beast::error_code ignored;
    s.tcp().socket().close(ignored);
  }

 private:
  template <class Buffer, class Sequence>
  static Buffer first_buffer(const Sequence& buffers) {
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
      Buffer b(*it);
      if (b.size() > 0)
        return b;
    }
    return Buffer{};
  }

  template <class Sequence>
  static Gather gather(const Sequence& buffers) {
    Gather g{};
    std::size_t n = 0;
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers) && n < kMaxGather; ++it) {
      boost::asio::const_buffer b(*it);
      if (b.size() > 0)
        g[n++] = b;
    }
    return g;
  }

  void read_some(boost::asio::mutable_buffer b, ReadHandler handler);
  void write_some(const Gather& g, WriteHandler handler);
  void teardown_async(boost::beast::role_type role, TeardownHandler handler);

  std::optional<boost::beast::tcp_stream> plain_;
  std::unique_ptr<TlsStream> tls_;
  // Over TLS, the start of a gathered write copied into one record.
  std::vector<std::uint8_t> record_;
};

}  // namespace vel::devserver
