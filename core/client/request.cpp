#include "core/client/request.hpp"

#include <memory>
#include <utility>

namespace vel::client {

namespace {

// Removes the table entry of `id` when it is still `slot`'s: the number may
// already belong to a newer request.
Task<void> forget(std::shared_ptr<Connection::Shared> shared, std::uint32_t id,
                  ReplySlot<ServerMsgPtr> slot) {
  auto table = co_await shared->pending_requests.lock();
  if (auto it = table->find(id); it != table->end() && it->second.same_slot(slot))
    table->erase(it);
}

}  // namespace

Task<ClientResult<ServerMsgPtr>> client_request(Connection connection, wire::ClientMsg msg) {
  if (!connection.is_connected())
    co_return ClientError::connection(kDisconnected);
  std::shared_ptr<Connection::Shared> shared = connection.shared();
  // Wraps from 4294967295 to 0.
  const std::uint32_t id = shared->next_request_id.fetch_add(1);

  // The entry exists before the frame is queued, so the reply always finds it.
  ReplySlot<ServerMsgPtr> slot;
  {
    auto table = co_await shared->pending_requests.lock();
    auto [it, inserted] = table->try_emplace(id, slot);
    if (!inserted) {
      // The number came round while its older request still waits.
      it->second.release();
      it->second = slot;
    }
  }

  // The reader clears `connected` before it empties the table: if it has
  // ended meanwhile, nobody would fail this entry, so fail it here rather
  // than leave the request to its time-out.
  if (!shared->connected.load()) {
    co_await forget(shared, id, slot);
    co_return ClientError::connection(kClosed);
  }
  if (!shared->outgoing->push(wire::ClientFrame{id, std::move(msg)})) {
    co_await forget(shared, id, slot);
    co_return ClientError::connection(kClosed);
  }

  auto waited = co_await slot.wait(timing().request_timeout);
  switch (waited.outcome) {
    case ReplySlot<ServerMsgPtr>::Outcome::Value:
      break;
    case ReplySlot<ServerMsgPtr>::Outcome::Released:
      co_return ClientError::connection(kClosed);
    case ReplySlot<ServerMsgPtr>::Outcome::TimedOut:
      co_await forget(shared, id, slot);
      co_return ClientError::connection(kNoAnswer);
  }
  ServerMsgPtr reply = std::move(*waited.value);
  if (reply.hot() != nullptr)
    co_return reply;
  if (const auto* error = std::get_if<wire::server_msg::Error>(reply.get()))
    co_return ClientError::server(error->message);
  co_return reply;
}

Task<ClientResult<Done>> client_request_ok(Connection connection, wire::ClientMsg msg) {
  auto reply = co_await client_request(std::move(connection), std::move(msg));
  if (!reply.ok())
    co_return std::move(reply).error();
  if (std::holds_alternative<wire::server_msg::Ok>(*reply.value()))
    co_return Done{};
  co_return ClientError::unexpected(*reply.value());
}

Task<ClientResult<wire::server_msg::AuthConfig>> connect_and_request(std::string address) {
  auto pair = co_await client_connect(std::move(address));
  if (!pair.ok())
    co_return std::move(pair).error();
  // The one-shot connection and its pushes are dropped on return; the writer
  // then closes it.
  auto reply = co_await client_request_as<wire::server_msg::AuthConfig>(
      pair.value().connection, wire::client_msg::AuthConfig{});
  co_return reply;
}

}  // namespace vel::client
