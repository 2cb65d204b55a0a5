// The frame every call of the messaging, social, media, community and
// administration API shares: send one request on a connection, check the
// reply's kind, convert it, or fail with the call's wrong-reply text.
//
// A call is a coroutine that takes the session object (its shared pointer)
// and its arguments by value, reads what it needs from the session (the
// current connection, or the client state for calls that need keys), and
// returns Task<vel::Result<T>>. The bridge runs it on core_runtime, holds
// the session for the call's whole length, and encodes the result.
//
// Request messages are built as named wire::ClientMsg values before they are
// awaited (g++ 12 mishandles some temporaries inside co_await expressions).
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "core/client/client_error.hpp"
#include "core/client/connection.hpp"
#include "core/client/request.hpp"
#include "core/client/runtime.hpp"
#include "core/session/convert.hpp"
#include "core/session/messenger_app.hpp"
#include "core/wire/client_msg.hpp"
#include "core/wire/result.hpp"
#include "core/wire/server_msg.hpp"

namespace vel::api {

using client::Done;
using client::Task;
using session::MessengerApp;
using AppPtr = std::shared_ptr<MessengerApp>;

namespace cm = wire::client_msg;
namespace sm = wire::server_msg;

// The text of a reply of the wrong kind, fixed per call:
//   A  exactly "unexpected reply"
//   B  "unexpected reply " followed by the reply's debug text
//   C  "unexpected reply: " followed by the reply's debug text (the client's
//      Unexpected error, also the text of a unit request)
enum class ReplyForm { A, B, C };
vel::Error wrong_reply(ReplyForm form, const wire::ServerMsg& reply);

// A client error as the call's error: its text, no cause.
inline vel::Error call_error(const client::ClientError& error) {
  return error.to_error();
}

// Sends `msg` and expects a reply of kind R; any other reply fails with `form`.
template <class R>
Task<vel::Result<R>> ask(client::Connection connection, wire::ClientMsg msg, ReplyForm form) {
  auto reply = co_await client::client_request(std::move(connection), std::move(msg));
  if (!reply.ok())
    co_return call_error(reply.error());
  if (const R* value = std::get_if<R>(reply.value().get()))
    co_return *value;
  co_return wrong_reply(form, *reply.value());
}

// Sends a unit request: success on Ok, else "unexpected reply: …" (form C).
Task<vel::Result<Done>> tell(client::Connection connection, wire::ClientMsg msg);

// The same on the session's current connection.
template <class R>
Task<vel::Result<R>> ask(const AppPtr& app, wire::ClientMsg msg, ReplyForm form) {
  return ask<R>(app->current_connection(), std::move(msg), form);
}
Task<vel::Result<Done>> tell(const AppPtr& app, wire::ClientMsg msg);

// The UI records of a reply's list, in the server's order and length.
template <class L>
using UiListOf = decltype(session::to_ui_list(std::declval<const L&>()));

// Sends `msg`, expects a reply of kind R and answers the UI records of its
// list member `list`; any other reply fails with `form`.
template <class R, class L>
Task<vel::Result<UiListOf<L>>> ask_list(client::Connection connection, wire::ClientMsg msg,
                                        ReplyForm form, L R::*list) {
  auto reply = co_await ask<R>(std::move(connection), std::move(msg), form);
  if (!reply)
    co_return std::move(reply).error();
  co_return session::to_ui_list(reply.value().*list);
}
template <class R, class L>
Task<vel::Result<UiListOf<L>>> ask_list(const AppPtr& app, wire::ClientMsg msg, ReplyForm form,
                                        L R::*list) {
  return ask_list<R>(app->current_connection(), std::move(msg), form, list);
}

}  // namespace vel::api
