// ClientError: the error of every request and of the client operations built
// on requests. Its text is what the UI shows; it has no cause of its own.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/crypto/error.hpp"
#include "core/wire/hot_frame.hpp"
#include "core/wire/result.hpp"
#include "core/wire/server_msg.hpp"

namespace vel::client {

// A received server message, shared rather than copied between the reader,
// the waiting request and the event pump. The messages that arrive most
// (History, ChannelMessage, DmHistory) are kept as views over their frame
// (`hot()`), read by those who handle them without a copy; the whole message
// of one of them is made only when something asks for it, once.
class ServerMsgPtr {
 public:
  ServerMsgPtr() = default;
  ServerMsgPtr(std::nullptr_t) {}                             // NOLINT(google-explicit-constructor)
  ServerMsgPtr(std::shared_ptr<const wire::ServerMsg> whole)  // NOLINT(google-explicit-constructor)
      : whole_(std::move(whole)) {}
  // A frame as read from the connection.
  explicit ServerMsgPtr(wire::DecodedFrame frame);

  // The views of a hot message, or null.
  [[nodiscard]] const wire::HotMsg* hot() const;
  template <class V>
  [[nodiscard]] const V* hot_as() const {
    const wire::HotMsg* h = hot();
    return h ? std::get_if<V>(&h->value) : nullptr;
  }

  // The whole message (made on first use for a hot one); null when empty.
  [[nodiscard]] const wire::ServerMsg* get() const;
  const wire::ServerMsg& operator*() const { return *get(); }
  const wire::ServerMsg* operator->() const { return get(); }
  explicit operator bool() const { return whole_ || frame_; }

 private:
  struct Frame;
  std::shared_ptr<const wire::ServerMsg> whole_;
  std::shared_ptr<Frame> frame_;
};

class ClientError {
 public:
  // In this order.
  enum class Kind {
    Connection,  // "connection: {text}"
    Server,      // "server: {text}"
    Unexpected,  // "unexpected reply: {debug form of the reply}"
    Core,        // the CoreError's own text
  };

  static ClientError connection(std::string text) { return {Kind::Connection, std::move(text)}; }
  static ClientError server(std::string text) { return {Kind::Server, std::move(text)}; }
  // Carries the reply's debug form.
  static ClientError unexpected(const wire::ServerMsg& reply);
  static ClientError core(const crypto::CoreError& error) { return {Kind::Core, error.text()}; }

  [[nodiscard]] Kind kind() const { return kind_; }
  // The carried text, without the prefix.
  [[nodiscard]] const std::string& detail() const { return detail_; }
  // The text shown: the prefix of the kind followed by the carried text.
  [[nodiscard]] std::string text() const;
  [[nodiscard]] vel::Error to_error() const { return vel::Error{text(), {}}; }
  operator vel::Error() const { return to_error(); }  // NOLINT(google-explicit-constructor)

  bool operator==(const ClientError&) const = default;

 private:
  ClientError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

template <class T>
using ClientResult = vel::Result<T, ClientError>;
using crypto::Done;

// The connection error texts of requests.
inline constexpr const char* kDisconnected = "disconnected";
inline constexpr const char* kClosed = "closed";
inline constexpr const char* kNoAnswer = "the server didn't answer";

}  // namespace vel::client
