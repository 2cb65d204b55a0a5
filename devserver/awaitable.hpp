// How the server's coroutines wait on Asio: every operation answers its
// error code in a tuple instead of throwing. Internal to the devserver.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vel::devserver {

inline constexpr auto kAwait = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace vel::devserver
