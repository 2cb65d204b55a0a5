/*
 * Gives the API calls their shared failure texts and their way of sending requests that expect no
 * data back.
 */
#include "core/api/call.hpp"

#include "core/wire/codec.hpp"

namespace vel::api {

vel::Error wrong_reply(ReplyForm form, const wire::ServerMsg& reply) {
  switch (form) {
    case ReplyForm::A:
      return vel::Error{"unexpected reply", {}};
    case ReplyForm::B:
      return vel::Error{"unexpected reply " + wire::to_diagnostic(reply), {}};
    case ReplyForm::C:
      // Form C leaves the switch and shares the return below, which also covers a value outside
      // the enumeration.
      break;
  }
  return client::ClientError::unexpected(reply).to_error();
}

Task<vel::Result<Done>> tell(client::Connection connection, wire::ClientMsg msg) {
  auto done = co_await client::client_request_ok(std::move(connection), std::move(msg));
  if (!done.ok())
    co_return call_error(done.error());
  co_return Done{};
}

Task<vel::Result<Done>> tell(const AppPtr& app, wire::ClientMsg msg) {
  // The connection is chosen before the coroutine is created, so the task does not keep the
  // reference to `app`.
  return tell(app->current_connection(), std::move(msg));
}

}  // namespace vel::api
