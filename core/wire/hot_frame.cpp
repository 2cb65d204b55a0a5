#include "core/wire/hot_frame.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

namespace vel::wire {

// ------------------------------------------------------------- the arena

// The frame's arena: one allocation holds it and its first block, sized from
// the frame (the views of a message take a fraction of its bytes), and, for
// a frame that keeps its own bytes, their copy. Further blocks come from the
// heap only for a frame that needs more. Freed all at once with the frame.
struct DecodedFrame::Storage {
  Storage(std::byte* first, std::size_t size) : arena(first, size) {}
  std::pmr::monotonic_buffer_resource arena;
  std::span<const std::uint8_t> copy;  // the frame's bytes when copied

  static StoragePtr make(std::size_t frame_bytes, bool with_copy) {
    const std::size_t first = frame_bytes / 2 + 256 + (with_copy ? frame_bytes : 0);
    constexpr std::size_t kHead = (sizeof(Storage) + alignof(std::max_align_t) - 1) /
                                  alignof(std::max_align_t) * alignof(std::max_align_t);
    void* block = ::operator new(kHead + first);
    auto* bytes = static_cast<std::byte*>(block);
    return StoragePtr(new (block) Storage(bytes + kHead, first));
  }
};

void DecodedFrame::StorageFree::operator()(Storage* storage) const noexcept {
  storage->~Storage();
  ::operator delete(static_cast<void*>(storage));
}

namespace {

// The arena of the frame being read on this thread, made on first use: a
// frame whose views need no room of their own (a single message sent in the
// usual forms) takes no allocation at all.
struct ArenaSlot {
  std::pmr::memory_resource* arena = nullptr;
  std::pmr::memory_resource* (*make)(void* owner) = nullptr;
  void* owner = nullptr;
  // Set by the message's reader for a message that is not a hot one, which
  // it leaves unread: the frame is then read whole, without the cost of an
  // exception for the messages that are not hot.
  bool other = false;
};
thread_local ArenaSlot* current_slot = nullptr;

struct ArenaScope {
  explicit ArenaScope(ArenaSlot* slot) : previous(current_slot) { current_slot = slot; }
  ~ArenaScope() { current_slot = previous; }
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;
  ArenaSlot* previous;
};

template <class T>
T* arena_array(std::size_t n) {
  static_assert(std::is_trivially_destructible_v<T>);
  ArenaSlot& slot = *current_slot;
  if (slot.arena == nullptr)
    slot.arena = slot.make(slot.owner);
  return static_cast<T*>(slot.arena->allocate(n * sizeof(T), alignof(T)));
}

// A message that is not one of the hot ones: read whole instead.
struct NotHot {};

// The owning list type each view list stands for: a list is charged to the
// frame's budget by the size of the owning element, so both readers refuse
// exactly the same frames.
template <class View>
struct OwnedOf;
template <>
struct OwnedOf<StoredMessageView> {
  using type = StoredMessage;
};
template <>
struct OwnedOf<StoredDmView> {
  using type = StoredDm;
};

}  // namespace

// ------------------------------------------------------------ the schemas

// The same names, fields and presence as the owning records, so that the
// generic reader takes exactly the same forms.
VEL_WIRE_RECORD(ChannelCiphertextView, "ChannelCiphertext",
                req("channel", &ChannelCiphertextView::channel),
                req("epoch", &ChannelCiphertextView::epoch),
                req("sender", &ChannelCiphertextView::sender),
                req("nonce", &ChannelCiphertextView::nonce),
                req("ciphertext", &ChannelCiphertextView::ciphertext),
                req("signature", &ChannelCiphertextView::signature));
VEL_WIRE_RECORD(StoredMessageView, "StoredMessage", req("id", &StoredMessageView::id),
                req("sent_at_ms", &StoredMessageView::sent_at_ms),
                req("msg", &StoredMessageView::msg));
VEL_WIRE_RECORD(StoredDmView, "StoredDm", req("id", &StoredDmView::id),
                req("thread", &StoredDmView::thread), req("a", &StoredDmView::a),
                req("b", &StoredDmView::b), req("sent_at_ms", &StoredDmView::sent_at_ms),
                req("msg", &StoredDmView::msg));
VEL_WIRE_RECORD(HistoryView, "History", req("messages", &HistoryView::messages));
VEL_WIRE_RECORD(ChannelMessageView, "ChannelMessage", req("message", &ChannelMessageView::message));
VEL_WIRE_RECORD(DmHistoryView, "DmHistory", req("thread", &DmHistoryView::thread),
                req("messages", &DmHistoryView::messages));
VEL_WIRE_RECORD(HotFrameView, "ServerFrame", opt("re", &HotFrameView::re),
                req("msg", &HotFrameView::msg));

namespace {

// The request read as views, and its frame.
struct HotRequest {
  SendChannelView value;
};
struct RequestFrameView {
  std::uint32_t id = 0;
  HotRequest msg;
};

}  // namespace

VEL_WIRE_RECORD(SendChannelView, "SendChannel", req("msg", &SendChannelView::msg),
                req("silent", &SendChannelView::silent));
VEL_WIRE_RECORD(RequestFrameView, "ClientFrame", req("id", &RequestFrameView::id),
                req("msg", &RequestFrameView::msg));

// ------------------------------------------------------------- the codecs

template <>
struct Codec<ByteRef> {
  static std::string expecting() { return Codec<Bytes>::expecting(); }
  static void write(Writer& w, const ByteRef& v) { w.bytes(v.bytes()); }
  static void read(Reader& r, ByteRef& out) {
    const std::uint8_t m = r.take();
    if (marker::is_bin(m) || marker::is_str(m)) {
      const auto b = marker::is_bin(m) ? r.bin_bytes(m) : r.str_bytes(m);
      out = ByteRef{b.data(), b.size()};
      return;
    }
    if (marker::is_array(m)) {
      const std::uint32_t n = r.array_len(m);
      DepthGuard g(r);
      // Every byte value takes at least one byte of the frame.
      if (n > r.remaining())
        throw err::data_read_payload();
      std::uint8_t* bytes = arena_array<std::uint8_t>(std::max<std::size_t>(n, 1));
      for (std::uint32_t i = 0; i < n; ++i)
        Codec<std::uint8_t>::read(r, bytes[i]);
      out = ByteRef{bytes, n};
      return;
    }
    r.fail_invalid_type(m, "byte array");
  }
  static void from_byte(std::uint8_t b, ByteRef&) { refuse_byte<Bytes>(b); }
  static void describe(std::string& out, const ByteRef& v) {
    detail::describe_bytes(out, v.bytes());
  }
};

template <>
struct Codec<TextRef> {
  static std::string expecting() { return Codec<std::string>::expecting(); }
  static void write(Writer& w, const TextRef& v) { w.text(v.text()); }
  static void read(Reader& r, TextRef& out) {
    const auto b = detail::read_text_bytes(r);
    out = TextRef{reinterpret_cast<const char*>(b.data()), b.size()};
  }
  static void from_byte(std::uint8_t b, TextRef&) { refuse_byte<std::string>(b); }
  static void describe(std::string& out, const TextRef& v) { append_quoted(out, v.text()); }
};

template <class T>
struct Codec<ArenaList<T>> {
  using Owned = typename OwnedOf<T>::type;
  static std::string expecting() { return "a sequence"; }
  static void write(Writer& w, const ArenaList<T>& v) {
    w.array_header(v.size);
    for (const T& e : v)
      Codec<T>::write(w, e);
  }
  static void read(Reader& r, ArenaList<T>& out) {
    const std::uint8_t m = r.take();
    out = {};
    if (marker::is_array(m)) {
      const std::uint32_t n = r.array_len(m);
      DepthGuard g(r);
      // Room for what the frame can hold (every element takes a byte of it),
      // grown only if it holds more.
      std::size_t room = std::min<std::size_t>({n, r.remaining(), (1u << 20) / sizeof(Owned) + 1});
      T* items = room ? arena_array<T>(room) : nullptr;
      for (std::uint32_t i = 0; i < n; ++i) {
        r.charge(sizeof(Owned));
        if (i == room) {
          const std::size_t bigger = std::max<std::size_t>(2 * room, 16);
          T* moved = arena_array<T>(bigger);
          if (i != 0)
            std::memcpy(static_cast<void*>(moved), items, i * sizeof(T));
          items = moved;
          room = bigger;
        }
        T* item = new (items + i) T{};
        Codec<T>::read(r, *item);
      }
      out = ArenaList<T>{items, n};
      return;
    }
    if (marker::is_bin(m)) {
      // A binary string stands for a list of byte values, which no record
      // is: only the empty one is a list.
      const auto b = r.bin_bytes(m);
      r.charge(b.size() * sizeof(Owned));
      if (!b.empty())
        refuse_byte<Owned>(b[0]);
      return;
    }
    r.fail_invalid_type(m, "a sequence");
  }
  static void from_byte(std::uint8_t b, ArenaList<T>&) { refuse_byte<std::vector<Owned>>(b); }
  static void describe(std::string& out, const ArenaList<T>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size; ++i) {
      if (i)
        out += ", ";
      Codec<T>::describe(out, v.data[i]);
    }
    out += ']';
  }
};

// The alternative a tagged value (a one-entry map) names. Only that form
// carries data: any other is read whole (none).
template <const auto& names>
std::optional<std::size_t> read_hot_tag(Reader& r) {
  if (!marker::is_map(r.peek())) {
    current_slot->other = true;
    return std::nullopt;
  }
  if (r.map_len(r.take()) != 1)
    throw NotHot{};
  return detail::read_variant_id(r, detail::name_index<names>());
}

template <>
struct Codec<HotMsg> {
  static constexpr auto& names = detail::Alternatives<ServerMsg>::names;
  static std::string expecting() { return Codec<ServerMsg>::expecting(); }
  static void write(Writer& w, const HotMsg& v) { write_value(w, v.owned()); }
  static void read(Reader& r, HotMsg& out) {
    const std::optional<std::size_t> tag = read_hot_tag<names>(r);
    if (!tag)
      return;
    const std::size_t idx = *tag;
    const std::string_view enum_name = VariantSchema<ServerMsg>::name;
    if (idx == alternative_index_v<server_msg::History, ServerMsgVariant>) {
      detail::read_record_fields(r, out.value.emplace<HistoryView>(), enum_name);
    } else if (idx == alternative_index_v<server_msg::ChannelMessage, ServerMsgVariant>) {
      detail::read_record_fields(r, out.value.emplace<ChannelMessageView>(), enum_name);
    } else if (idx == alternative_index_v<server_msg::DmHistory, ServerMsgVariant>) {
      detail::read_record_fields(r, out.value.emplace<DmHistoryView>(), enum_name);
    } else {
      current_slot->other = true;
    }
  }
  static void from_byte(std::uint8_t b, HotMsg&) { refuse_byte<ServerMsg>(b); }
  static void describe(std::string& out, const HotMsg& v) { wire::describe(out, v.owned()); }
};

template <>
struct Codec<HotRequest> {
  static constexpr auto& names = detail::Alternatives<ClientMsg>::names;
  static std::string expecting() { return Codec<ClientMsg>::expecting(); }
  static void write(Writer& w, const HotRequest& v) { write_value(w, ClientMsg(v.value.owned())); }
  static void read(Reader& r, HotRequest& out) {
    const std::optional<std::size_t> tag = read_hot_tag<names>(r);
    if (!tag)
      return;
    const std::size_t idx = *tag;
    if (idx == alternative_index_v<client_msg::SendChannel, ClientMsgVariant>) {
      detail::read_record_fields(r, out.value, VariantSchema<ClientMsg>::name);
    } else {
      current_slot->other = true;
    }
  }
  static void from_byte(std::uint8_t b, HotRequest&) { refuse_byte<ClientMsg>(b); }
  static void describe(std::string& out, const HotRequest& v) {
    wire::describe(out, ClientMsg(v.value.owned()));
  }
};

template const RecordTable& record_table<ChannelCiphertextView>();
template const RecordTable& record_table<StoredMessageView>();
template const RecordTable& record_table<StoredDmView>();
template const RecordTable& record_table<HistoryView>();
template const RecordTable& record_table<ChannelMessageView>();
template const RecordTable& record_table<DmHistoryView>();
template const RecordTable& record_table<HotFrameView>();
template const RecordTable& record_table<SendChannelView>();
template const RecordTable& record_table<RequestFrameView>();

// ------------------------------------------------------ back to the owners

ChannelCiphertext ChannelCiphertextView::owned() const {
  ChannelCiphertext c;
  c.channel = channel;
  c.epoch = epoch;
  c.sender = sender;
  c.nonce.assign(nonce.data, nonce.data + nonce.size);
  c.ciphertext.assign(ciphertext.data, ciphertext.data + ciphertext.size);
  c.signature.assign(signature.data, signature.size);
  return c;
}

ChannelCiphertextView view_of(const ChannelCiphertext& c) {
  return ChannelCiphertextView{c.channel,
                               c.epoch,
                               c.sender,
                               ByteRef{c.nonce.data(), c.nonce.size()},
                               ByteRef{c.ciphertext.data(), c.ciphertext.size()},
                               TextRef{c.signature.data(), c.signature.size()}};
}

StoredMessage StoredMessageView::owned() const {
  return StoredMessage{id, sent_at_ms, msg.owned()};
}

StoredDm StoredDmView::owned() const {
  return StoredDm{id, thread, a, b, sent_at_ms, msg.owned()};
}

server_msg::History HistoryView::owned() const {
  server_msg::History h;
  h.messages.reserve(messages.size);
  for (const StoredMessageView& m : messages)
    h.messages.push_back(m.owned());
  return h;
}

server_msg::ChannelMessage ChannelMessageView::owned() const {
  return server_msg::ChannelMessage{message.owned()};
}

server_msg::DmHistory DmHistoryView::owned() const {
  server_msg::DmHistory h;
  h.thread = thread;
  h.messages.reserve(messages.size);
  for (const StoredDmView& m : messages)
    h.messages.push_back(m.owned());
  return h;
}

client_msg::SendChannel SendChannelView::owned() const {
  return client_msg::SendChannel{msg.owned(), silent};
}

ServerMsg HotMsg::owned() const {
  return std::visit([](const auto& v) { return ServerMsg(v.owned()); }, value);
}

// ------------------------------------------------------------- the frame

DecodedFrame::DecodedFrame() = default;
DecodedFrame::DecodedFrame(DecodedFrame&&) noexcept = default;
DecodedFrame& DecodedFrame::operator=(DecodedFrame&&) noexcept = default;
DecodedFrame::~DecodedFrame() = default;

Result<DecodedFrame, DecodeError> DecodedFrame::read(StoragePtr storage,
                                                     std::span<const std::uint8_t> message) {
  DecodedFrame frame;
  frame.storage_ = std::move(storage);
  if (frame.read_views(message))
    return Result<DecodedFrame, DecodeError>(std::move(frame));
  frame.hot_.reset();
  // Read whole from the same bytes, which gives the frame's own error; the
  // arena is no longer needed then.
  auto whole = decode_server_frame(message);
  if (!whole.ok())
    return std::move(whole).error();
  frame.whole_.emplace(std::move(whole).value());
  frame.storage_.reset();
  return Result<DecodedFrame, DecodeError>(std::move(frame));
}

bool DecodedFrame::read_views(std::span<const std::uint8_t> message) {
  struct Owner {
    DecodedFrame* frame;
    std::size_t bytes;
  } owner{this, message.size()};
  ArenaSlot slot;
  slot.arena = storage_ ? &storage_->arena : nullptr;
  slot.owner = &owner;
  slot.make = [](void* p) -> std::pmr::memory_resource* {
    auto* o = static_cast<Owner*>(p);
    o->frame->storage_ = Storage::make(o->bytes, false);
    return &o->frame->storage_->arena;
  };
  const ArenaScope scope(&slot);
  try {
    Reader r(message);
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    r.set_allocation_budget(message.size() > kMax / kServerFrameExpansion
                                ? kMax
                                : message.size() * kServerFrameExpansion);
    read_value(r, hot_.emplace());
    // Whatever was read after a message left unread is not used.
    return !slot.other;
  } catch (const NotHot&) {
  } catch (const DecodeError&) {
  }
  return false;
}

Result<DecodedFrame, DecodeError> DecodedFrame::over(std::span<const std::uint8_t> message) {
  return read(nullptr, message);
}

Result<DecodedFrame, DecodeError> DecodedFrame::copied(std::span<const std::uint8_t> message) {
  StoragePtr storage = Storage::make(message.size(), true);
  auto* bytes = static_cast<std::uint8_t*>(
      storage->arena.allocate(std::max<std::size_t>(message.size(), 1), 1));
  if (!message.empty())
    std::memcpy(bytes, message.data(), message.size());
  storage->copy = {bytes, message.size()};
  const std::span<const std::uint8_t> own = storage->copy;
  return read(std::move(storage), own);
}

std::optional<std::uint32_t> DecodedFrame::re() const {
  return hot_ ? hot_->re : whole_->re;
}

ServerFrame DecodedFrame::to_server_frame() const {
  if (hot_)
    return ServerFrame{hot_->re, hot_->msg.owned()};
  return *whole_;
}

ServerMsg DecodedFrame::take_msg() && {
  if (hot_)
    return hot_->msg.owned();
  return std::move(whole_->msg);
}

// ----------------------------------------------------------- the request

DecodedRequest::DecodedRequest() = default;
DecodedRequest::DecodedRequest(DecodedRequest&&) noexcept = default;
DecodedRequest& DecodedRequest::operator=(DecodedRequest&&) noexcept = default;
DecodedRequest::~DecodedRequest() = default;

bool DecodedRequest::read_views(std::span<const std::uint8_t> message) {
  ArenaSlot slot;
  slot.owner = this;
  slot.make = [](void* p) -> std::pmr::memory_resource* {
    auto* request = static_cast<DecodedRequest*>(p);
    request->arena_ = std::make_unique<std::pmr::monotonic_buffer_resource>();
    return request->arena_.get();
  };
  const ArenaScope scope(&slot);
  try {
    // No allocation budget, as the whole reader of requests sets none.
    Reader r(message);
    RequestFrameView frame;
    read_value(r, frame);
    if (slot.other)
      return false;
    id_ = frame.id;
    send_channel_.emplace(frame.msg.value);
    return true;
  } catch (const NotHot&) {
  } catch (const DecodeError&) {
  }
  return false;
}

Result<DecodedRequest, DecodeError> DecodedRequest::over(std::span<const std::uint8_t> message) {
  DecodedRequest request;
  if (request.read_views(message))
    return Result<DecodedRequest, DecodeError>(std::in_place, std::move(request));
  request.arena_.reset();
  // Read whole from the same bytes, which gives the request's own error.
  auto whole = decode_client_frame(message);
  if (!whole.ok())
    return std::move(whole).error();
  request.id_ = whole.value().id;
  request.whole_.emplace(std::move(whole).value());
  return Result<DecodedRequest, DecodeError>(std::in_place, std::move(request));
}

std::string_view DecodedRequest::kind() const {
  if (send_channel_)
    return Schema<client_msg::SendChannel>::name;
  return variant_name(whole_->msg);
}

ClientFrame DecodedRequest::to_client_frame() const {
  if (send_channel_)
    return ClientFrame{id_, send_channel_->owned()};
  return *whole_;
}

ClientFrame DecodedRequest::take_client_frame() && {
  if (send_channel_)
    return ClientFrame{id_, send_channel_->owned()};
  return std::move(*whole_);
}

}  // namespace vel::wire
