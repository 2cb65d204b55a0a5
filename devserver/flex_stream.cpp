#include "devserver/flex_stream.hpp"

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

void FlexStream::write_some(boost::asio::const_buffer b, WriteHandler handler) {
  auto bound = boost::asio::bind_executor(get_executor(), std::move(handler));
  if (tls_) {
    tls_->async_write_some(b, std::move(bound));
  } else {
    plain_->async_write_some(b, std::move(bound));
  }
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
