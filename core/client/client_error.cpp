/*
 * Holds a received message either as views over its frame or as a whole message, and builds the
 * texts of client errors. The constructor picks the form, and get() converts a hot frame on first
 * demand.
 */
#include "core/client/client_error.hpp"

#include "core/wire/codec.hpp"

namespace vel::client {

// The frame's views and, once asked for, the whole message made from them.
struct ServerMsgPtr::Frame {
  explicit Frame(wire::DecodedFrame f) : frame(std::move(f)) {}
  wire::DecodedFrame frame;
  std::once_flag made;
  std::optional<wire::ServerMsg> whole;
};

ServerMsgPtr::ServerMsgPtr(wire::DecodedFrame frame) {
  if (frame.hot() != nullptr) {
    frame_ = std::make_shared<Frame>(std::move(frame));
  } else {
    whole_ = std::make_shared<const wire::ServerMsg>(std::move(frame).take_msg());
  }
}

const wire::HotMsg* ServerMsgPtr::hot() const {
  return frame_ ? frame_->frame.hot() : nullptr;
}

const wire::ServerMsg* ServerMsgPtr::get() const {
  if (whole_)
    return whole_.get();
  if (!frame_)
    return nullptr;
  Frame& f = *frame_;
  // Copies of the pointer share this Frame, so one conversion serves them all, even when threads
  // ask together. If it throws, the flag stays unset and the next call tries again.
  std::call_once(f.made, [&f] { f.whole.emplace(f.frame.hot()->owned()); });
  return &*f.whole;
}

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
