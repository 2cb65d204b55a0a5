// The connection a request came on, as the request handler sees it.
#pragma once

#include <cstdint>
#include <optional>

namespace vel::devserver {

struct Caller {
  std::uint64_t connection = 0;
  std::optional<std::int64_t> user;  // who the connection is signed in as, if anyone
};

}  // namespace vel::devserver
