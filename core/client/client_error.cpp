#include "core/client/client_error.hpp"

#include "core/wire/codec.hpp"

namespace vel::client {

ClientError ClientError::unexpected(const wire::ServerMsg& reply) {
  return {Kind::Unexpected, wire::to_diagnostic(reply)};
}

std::string ClientError::text() const {
  switch (kind_) {
    case Kind::Connection:
      return "connection: " + detail_;
    case Kind::Server:
      return "server: " + detail_;
    case Kind::Unexpected:
      return "unexpected reply: " + detail_;
    case Kind::Core:
      return detail_;
  }
  return detail_;
}

}  // namespace vel::client
