#include "devserver/flex_stream.hpp"

#include <algorithm>

#include <boost/asio/bind_executor.hpp>

namespace vel::devserver {

// The type-erased handlers are bound to the stream's own executor: the
// operations beneath post their completions with blocking.never, which the
// erased handler's executor does not offer. Everything runs on one thread,
// so the executor a completion runs on is the same either way.

void FlexStream::read_some(boost::asio::mutable_buffer b, ReadHandler handler) {
  auto bound = boost::asio::bind_executor(get_executor(), std::move(handler));
  if (tls_) {
    tls_->async_read_some(b, std::move(bound));
  } else {
    plain_->async_read_some(b, std::move(bound));
  }
}

void FlexStream::write_some(const Gather& g, WriteHandler handler) {
  auto bound = boost::asio::bind_executor(get_executor(), std::move(handler));
  if (!tls_) {
    plain_->async_write_some(g, std::move(bound));  // empty buffers write nothing
    return;
  }
  // A TLS stream writes from one buffer only, as one record. A small first
  // buffer (a frame's header) is joined with what follows it, up to the
  // largest record, so that it does not go out in a record of its own; the
  // bytes written are then a prefix of the buffers, as write_some promises.
  constexpr std::size_t kRecord = 16 * 1024;
  if (g[0].size() >= kRecord || g[1].size() == 0) {
    tls_->async_write_some(g[0], std::move(bound));
    return;
  }
  record_.clear();
  for (const boost::asio::const_buffer& b : g) {
    const std::size_t take = std::min(b.size(), kRecord - record_.size());
    const auto* data = static_cast<const std::uint8_t*>(b.data());
    record_.insert(record_.end(), data, data + take);
    if (record_.size() == kRecord)
      break;
  }
  tls_->async_write_some(boost::asio::buffer(record_), std::move(bound));
}

void FlexStream::teardown_async(boost::beast::role_type role, TeardownHandler handler) {
  using boost::beast::async_teardown;
  using boost::beast::websocket::async_teardown;
  auto bound = boost::asio::bind_executor(get_executor(), std::move(handler));
  if (tls_) {
    async_teardown(role, *tls_, std::move(bound));
  } else {
    async_teardown(role, plain_->socket(), std::move(bound));
  }
}

}  // namespace vel::devserver
