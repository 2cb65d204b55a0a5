// Requests: one ClientMsg under a fresh request number, answered by one
// ServerMsg with the same number within the request time-out.
//
// NOTE: the declarations below are the interface the rest of the core codes
// against.
#pragma once

#include <string>

#include "core/client/client_error.hpp"
#include "core/client/connection.hpp"
#include "core/client/runtime.hpp"
#include "core/wire/client_msg.hpp"
#include "core/wire/server_msg.hpp"

namespace vel::client {

// The reply, or Connection "disconnected" / "closed" / "the server didn't
// answer", or Server with the message of an Error reply.
Task<ClientResult<ServerMsgPtr>> client_request(Connection connection, wire::ClientMsg msg);

// As client_request; any reply other than Ok is the Unexpected error.
Task<ClientResult<Done>> client_request_ok(Connection connection, wire::ClientMsg msg);

// client_request, then the reply must be a T (else Unexpected).
template <class T>
Task<ClientResult<T>> client_request_as(Connection connection, wire::ClientMsg msg) {
  auto reply = co_await client_request(std::move(connection), std::move(msg));
  if (!reply.ok())
    co_return std::move(reply).error();
  if (const T* value = std::get_if<T>(reply.value().get()))
    co_return *value;
  co_return ClientError::unexpected(*reply.value());
}

// A one-shot connection that asks the server for its sign-in settings.
Task<ClientResult<wire::server_msg::AuthConfig>> connect_and_request(std::string address);

}  // namespace vel::client
