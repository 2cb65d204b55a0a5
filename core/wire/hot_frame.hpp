// The server messages that arrive most (History, ChannelMessage, DmHistory)
// read without a copy: their byte strings and texts are views over the
// frame's bytes, their lists live in one arena per frame, and nothing else is
// allocated. Every other message, and any frame this reader does not take
// whole, is read by decode_server_frame, so what a frame means and every
// error it gives stay that reader's. The request sent most (SendChannel) is
// read the same way on the server's side, every other request and any
// request frame it does not take whole by decode_client_frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "core/wire/frame.hpp"

namespace vel::wire {

// A byte string of the frame: the frame's own bytes, or a copy in the
// frame's arena when it was sent as a list of byte values.
struct ByteRef {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {data, size}; }
};

// A text of the frame, checked as UTF-8.
struct TextRef {
  const char* data = nullptr;
  std::size_t size = 0;
  [[nodiscard]] std::string_view text() const { return {data, size}; }
};

// A list whose elements live in the frame's arena.
template <class T>
struct ArenaList {
  T* data = nullptr;
  std::size_t size = 0;
  [[nodiscard]] std::span<const T> items() const { return {data, size}; }
  [[nodiscard]] const T* begin() const { return data; }
  [[nodiscard]] const T* end() const { return data + size; }
};

struct ChannelCiphertextView {
  std::int64_t channel = 0;
  std::int32_t epoch = 0;
  std::int64_t sender = 0;
  ByteRef nonce;
  ByteRef ciphertext;
  TextRef signature;
  [[nodiscard]] ChannelCiphertext owned() const;
};

// Views over an owning value's bytes, for code that takes either form.
ChannelCiphertextView view_of(const ChannelCiphertext& c);

struct StoredMessageView {
  std::int64_t id = 0;
  std::int64_t sent_at_ms = 0;
  ChannelCiphertextView msg;
  [[nodiscard]] StoredMessage owned() const;
};

struct StoredDmView {
  std::int64_t id = 0;
  std::int64_t thread = 0;
  std::int64_t a = 0;
  std::int64_t b = 0;
  std::int64_t sent_at_ms = 0;
  ChannelCiphertextView msg;
  [[nodiscard]] StoredDm owned() const;
};

struct HistoryView {
  ArenaList<StoredMessageView> messages;
  [[nodiscard]] server_msg::History owned() const;
};

struct ChannelMessageView {
  StoredMessageView message;
  [[nodiscard]] server_msg::ChannelMessage owned() const;
};

struct DmHistoryView {
  std::int64_t thread = 0;
  ArenaList<StoredDmView> messages;
  [[nodiscard]] server_msg::DmHistory owned() const;
};

// One of the hot messages.
struct HotMsg {
  std::variant<HistoryView, ChannelMessageView, DmHistoryView> value;
  // The same message as decode_server_frame gives it.
  [[nodiscard]] ServerMsg owned() const;
};

// A hot message and the request it answers, read from a frame.
struct HotFrameView {
  std::optional<std::uint32_t> re;
  HotMsg msg;
};

// One received frame read once: a hot message as views (over `bytes()`, the
// frame's bytes, which it keeps when it was made to own them), or any other
// message read whole.
class DecodedFrame {
 public:
  // Reads `message`, whose bytes must outlive the result.
  static Result<DecodedFrame, DecodeError> over(std::span<const std::uint8_t> message);
  // Copies `message` first, so the result stands alone.
  static Result<DecodedFrame, DecodeError> copied(std::span<const std::uint8_t> message);

  DecodedFrame(DecodedFrame&&) noexcept;
  DecodedFrame& operator=(DecodedFrame&&) noexcept;
  DecodedFrame(const DecodedFrame&) = delete;
  DecodedFrame& operator=(const DecodedFrame&) = delete;
  ~DecodedFrame();

  [[nodiscard]] std::optional<std::uint32_t> re() const;
  // The hot message, or null for a frame read whole.
  [[nodiscard]] const HotMsg* hot() const { return hot_ ? &hot_->msg : nullptr; }
  // The frame read whole, or null for a hot message.
  [[nodiscard]] const ServerFrame* whole() const { return whole_ ? &*whole_ : nullptr; }
  // The frame as decode_server_frame gives it (built for a hot message).
  [[nodiscard]] ServerFrame to_server_frame() const;
  // Takes the whole message (built for a hot message).
  [[nodiscard]] ServerMsg take_msg() &&;

 private:
  struct Storage;
  struct StorageFree {
    void operator()(Storage* storage) const noexcept;
  };
  using StoragePtr = std::unique_ptr<Storage, StorageFree>;
  DecodedFrame();
  static Result<DecodedFrame, DecodeError> read(StoragePtr storage,
                                                std::span<const std::uint8_t> message);
  // Reads the frame's hot message as views; false when it holds another
  // message or the views cannot be read (the whole reader then decides).
  bool read_views(std::span<const std::uint8_t> message);

  StoragePtr storage_;  // the arena (and the copied bytes)
  std::optional<HotFrameView> hot_;
  std::optional<ServerFrame> whole_;
};

// A channel message sent by a client, as views over its request frame.
struct SendChannelView {
  ChannelCiphertextView msg;
  bool silent = false;
  [[nodiscard]] client_msg::SendChannel owned() const;
};

// One request frame read once: a SendChannel as views over `message`, or any
// other request read whole. The views hold no copy of the frame's bytes, so
// they must not outlive them.
class DecodedRequest {
 public:
  // Reads `message`, whose bytes must outlive the result.
  static Result<DecodedRequest, DecodeError> over(std::span<const std::uint8_t> message);

  DecodedRequest(DecodedRequest&&) noexcept;
  DecodedRequest& operator=(DecodedRequest&&) noexcept;
  DecodedRequest(const DecodedRequest&) = delete;
  DecodedRequest& operator=(const DecodedRequest&) = delete;
  ~DecodedRequest();

  [[nodiscard]] std::uint32_t id() const { return id_; }
  // The channel message, or null for a request read whole.
  [[nodiscard]] const SendChannelView* send_channel() const {
    return send_channel_ ? &*send_channel_ : nullptr;
  }
  // The request read whole, or null for a channel message.
  [[nodiscard]] const ClientFrame* whole() const { return whole_ ? &*whole_ : nullptr; }
  // The request's name ("SendChannel", …).
  [[nodiscard]] std::string_view kind() const;
  // The frame as decode_client_frame gives it (built for a channel message).
  [[nodiscard]] ClientFrame to_client_frame() const;
  // Takes the frame as decode_client_frame gives it.
  [[nodiscard]] ClientFrame take_client_frame() &&;

 private:
  DecodedRequest();
  bool read_views(std::span<const std::uint8_t> message);

  // Room for byte strings sent as lists of byte values, made on first use.
  std::unique_ptr<std::pmr::monotonic_buffer_resource> arena_;
  std::uint32_t id_ = 0;
  std::optional<SendChannelView> send_channel_;
  std::optional<ClientFrame> whole_;
};

}  // namespace vel::wire
