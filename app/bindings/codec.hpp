// The bridge's byte format on the UI side: ReplyReader reads a reply or an
// event in place, ArgWriter writes a call's arguments straight into a buffer
// that the core allocated (and owns once the call is dispatched), and
// Codec<T> reads and writes each wire type name of the definition.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/bindings/api.hpp"
#include "app/bindings/exceptions.hpp"
#include "app/bindings/generated/ui_types.gen.hpp"
#include "app/bindings/types.hpp"

namespace vel::app {

class ReplyReader {
 public:
  explicit ReplyReader(QByteArrayView bytes) : bytes_(bytes) {}

  quint8 readU8();
  // Any non-zero byte is true.
  bool readBool() { return readU8() != 0; }
  qint32 readI32();
  quint32 readU32();
  qint64 readI64();
  quint64 readU64();
  // A length or count; a negative one is a RangeError.
  qsizetype readCount();
  // Strict UTF-8; FormatError for malformed bytes.
  QString readString();
  QByteArray readBytes();

  [[nodiscard]] qsizetype position() const { return position_; }
  [[nodiscard]] qsizetype remaining() const { return bytes_.size() - position_; }

 private:
  const char* take(qsizetype count);
  quint64 readLittleEndian(int size);

  QByteArrayView bytes_;
  qsizetype position_ = 0;
};

class ArgWriter {
 public:
  // Has the core allocate the first 8 bytes.
  explicit ArgWriter(CoreExports& core);
  // A writer that was not handed over gives its buffer back to the core and
  // the handle references it took back to their objects.
  ~ArgWriter();
  ArgWriter(const ArgWriter&) = delete;
  ArgWriter& operator=(const ArgWriter&) = delete;

  void writeU8(quint8 value) { append(&value, 1); }
  void writeBool(bool value) { writeU8(value ? 1 : 0); }
  void writeI32(qint32 value);
  void writeU32(quint32 value);
  void writeI64(qint64 value);
  void writeU64(quint64 value);
  void writeCount(qsizetype count);
  void writeString(const QString& text);
  void writeBytes(QByteArrayView bytes);
  // Adds one reference to the object and writes its id.
  void writeHandle(const MessengerAppImpl& app);

  template <class Tag>
  void write(const UiT<Tag>& value);

  struct Buffer {
    std::uint8_t* data;
    std::int32_t capacity;
    std::int32_t length;
  };
  // The buffer for the dispatcher: from now on the core's, and the handle
  // references belong to the call.
  Buffer handOver();

  [[nodiscard]] std::int32_t capacity() const { return capacity_; }
  [[nodiscard]] std::int32_t length() const { return length_; }

 private:
  void append(const void* bytes, std::size_t count);
  // The value's bytes, least significant first.
  template <class T>
  void writeLittleEndian(T value);

  CoreExports& core_;
  std::uint8_t* data_ = nullptr;
  std::int32_t capacity_ = 0;
  std::int32_t length_ = 0;
  std::vector<std::uint64_t> references_;
};

// ---------------------------------------------------------------- codecs

template <class Tag>
struct Codec;

template <class Tag>
UiT<Tag> readValue(ReplyReader& reader) {
  return Codec<Tag>::read(reader);
}

template <class Tag>
void ArgWriter::write(const UiT<Tag>& value) {
  Codec<Tag>::write(*this, value);
}

#define VEL_APP_SCALAR_CODEC(Tag, Read, Write)                                       \
  template <>                                                                        \
  struct Codec<wire::Tag> {                                                          \
    static UiT<wire::Tag> read(ReplyReader& r) { return r.Read(); }                  \
    static void write(ArgWriter& w, const UiT<wire::Tag>& value) { w.Write(value); } \
  };
VEL_APP_SCALAR_CODEC(Bool, readBool, writeBool)
VEL_APP_SCALAR_CODEC(U8, readU8, writeU8)
VEL_APP_SCALAR_CODEC(I32, readI32, writeI32)
VEL_APP_SCALAR_CODEC(U32, readU32, writeU32)
VEL_APP_SCALAR_CODEC(I64, readI64, writeI64)
VEL_APP_SCALAR_CODEC(U64, readU64, writeU64)
VEL_APP_SCALAR_CODEC(Str, readString, writeString)
VEL_APP_SCALAR_CODEC(Bytes, readBytes, writeBytes)
#undef VEL_APP_SCALAR_CODEC

template <class T>
struct Codec<wire::List<T>> {
  static UiT<wire::List<T>> read(ReplyReader& r) {
    const qsizetype count = r.readCount();
    UiT<wire::List<T>> out;
    // Never more than the bytes left could hold: a count is not trusted.
    out.reserve(std::min(count, r.remaining()));
    for (qsizetype i = 0; i < count; ++i)
      out.push_back(Codec<T>::read(r));
    return out;
  }
  static void write(ArgWriter& w, const UiT<wire::List<T>>& list) {
    w.writeCount(list.size());
    for (const auto& element : list)
      Codec<T>::write(w, element);
  }
};

template <class T>
struct Codec<wire::Opt<T>> {
  static UiT<wire::Opt<T>> read(ReplyReader& r) {
    if (!r.readBool())
      return std::nullopt;
    return Codec<T>::read(r);
  }
  static void write(ArgWriter& w, const UiT<wire::Opt<T>>& value) {
    w.writeBool(value.has_value());
    if (value)
      Codec<T>::write(w, *value);
  }
};

template <>
struct Codec<wire::App> {
  static void write(ArgWriter& w, const MessengerAppImpl& app) { w.writeHandle(app); }
};

template <>
struct Codec<wire::NewApp> {
  static MessengerAppImpl read(ReplyReader& r) {
    const quint64 id = r.readU64();
    const qint32 sizeHint = r.readI32();
    return MessengerAppImpl::fromCore(id, sizeHint);
  }
};

template <>
struct Codec<wire::RestoredApp> {
  static RestoredSession read(ReplyReader& r) {
    MessengerAppImpl app = Codec<wire::NewApp>::read(r);
    const bool cacheLost = r.readBool();
    return RestoredSession{std::move(app), cacheLost};
  }
};

template <>
struct Codec<wire::Sink> {
  static void write(ArgWriter& w, std::int64_t port) { w.writeString(QString::number(port)); }
};

// Records and enums.
template <class T>
struct Codec {
  static T read(ReplyReader& r) {
    if constexpr (std::is_enum_v<T>) {
      const qint32 index = r.readI32();
      if (index < 0 || static_cast<std::size_t>(index) >= EnumInfo<T>::kCount)
        throw RangeError(QStringLiteral("%1 has no value of index %2")
                             .arg(QLatin1String(EnumInfo<T>::kName))
                             .arg(index));
      return static_cast<T>(index);
    } else {
      T record{};
      T::fields([&](auto type, auto member, const char*) {
        record.*member = Codec<typename decltype(type)::type>::read(r);
      });
      return record;
    }
  }
  static void write(ArgWriter& w, const T& value) {
    if constexpr (std::is_enum_v<T>) {
      w.writeI32(static_cast<qint32>(value));
    } else {
      T::fields([&](auto type, auto member, const char*) {
        Codec<typename decltype(type)::type>::write(w, value.*member);
      });
    }
  }
};

// An event: its tag, then the variant's fields. A tag this side does not
// know is an UnimplementedError with an empty message.
UiEvent readEvent(ReplyReader& reader);

}  // namespace vel::app
