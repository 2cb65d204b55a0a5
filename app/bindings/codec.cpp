/*
 * Decodes replies and events from the core and encodes call arguments for it, with integers least
 * significant byte first and texts and byte strings behind a 32-bit length. On the reading side
 * every access goes through take, which checks the bounds and moves the position. On the writing
 * side everything goes through append, which grows the core's buffer as needed. Until handOver,
 * the writer owns that buffer and the handle references it took, and its destructor returns both;
 * afterwards the destructor finds nothing to return.
 */
#include "app/bindings/codec.hpp"

#include <QStringDecoder>
#include <cstring>
#include <limits>

namespace vel::app {

// --------------------------------------------------------------- reading

const char* ReplyReader::take(qsizetype count) {
  // Comparing with remaining() avoids adding a huge count to the position, which could overflow. A
  // failed check leaves the position where it was.
  if (count < 0 || count > remaining())
    throw RangeError(QStringLiteral("a reply of %1 bytes ends before the %2 bytes at offset %3")
                         .arg(bytes_.size())
                         .arg(count)
                         .arg(position_));
  // The pointer leads into the reply itself, so it is valid only as long as the reply's bytes are.
  const char* at = bytes_.data() + position_;
  position_ += count;
  return at;
}

quint64 ReplyReader::readLittleEndian(int size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(take(size));
  quint64 value = 0;
  // Runs from the last byte, the most significant, down to the first: 2C 01 00 00 gives 0, 0, 1,
  // then 1 * 256 + 44 = 300.
  for (int i = size - 1; i >= 0; --i)
    value = (value << 8) | bytes[i];
  return value;
}

quint8 ReplyReader::readU8() {
  return static_cast<quint8>(readLittleEndian(1));
}
qint32 ReplyReader::readI32() {
  return static_cast<qint32>(static_cast<quint32>(readLittleEndian(4)));
}
quint32 ReplyReader::readU32() {
  return static_cast<quint32>(readLittleEndian(4));
}
qint64 ReplyReader::readI64() {
  return static_cast<qint64>(readLittleEndian(8));
}
quint64 ReplyReader::readU64() {
  return readLittleEndian(8);
}

qsizetype ReplyReader::readCount() {
  const qint32 count = readI32();
  // The four length bytes are already consumed, so the message subtracts 4 to name the offset
  // where the length began.
  if (count < 0)
    throw RangeError(
        QStringLiteral("a negative length %1 at offset %2").arg(count).arg(position_ - 4));
  return count;
}

QString ReplyReader::readString() {
  const qsizetype length = readCount();
  const char* bytes = take(length);
  // Strict: a byte order mark is kept as a character, malformed bytes fail.
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                     QStringConverter::Flag::Stateless);
  QString text = decoder.decode(QByteArrayView(bytes, length));
  // The decoder replaces malformed bytes and only records the error, so it has to be asked after
  // decoding.
  if (decoder.hasError())
    throw FormatError(QStringLiteral("malformed UTF-8 in a text of %1 bytes").arg(length));
  return text;
}

QByteArray ReplyReader::readBytes() {
  const qsizetype length = readCount();
  return QByteArray(take(length), length);
}

// --------------------------------------------------------------- writing

namespace {
constexpr std::int32_t kFirstCapacity = 8;
}

ArgWriter::ArgWriter(CoreExports& core) : core_(core) {
  // If this allocation fails the constructor throws and the destructor does not run, which is fine
  // as nothing is held yet.
  data_ = core_.vecNew(kFirstCapacity);
  if (data_ == nullptr)
    throw LibraryError(QStringLiteral("the core could not allocate an argument buffer"));
  capacity_ = kFirstCapacity;
}

ArgWriter::~ArgWriter() {
  if (data_ != nullptr)
    core_.vecResize(data_, capacity_, 0);
  if (!references_.empty()) {
    // A destructor must not let an exception out, least of all while a failed argument write is
    // already unwinding.
    try {
      const auto decrement = core_.decrementFunction();
      for (const std::uint64_t id : references_)
        decrement(static_cast<std::uintptr_t>(id));
    } catch (...) {
      // Without the export the references cannot go back; nothing else to do.
    }
  }
}

void ArgWriter::append(const void* bytes, std::size_t count) {
  constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  // Summed as size_t, so the total can be compared with the 32-bit limit before it is narrowed to
  // the int32 the core's calls take.
  const std::size_t needed = static_cast<std::size_t>(length_) + count;
  if (needed > kMax)
    throw RangeError(QStringLiteral("the arguments of a call do not fit in 2 GiB"));
  // Grow when the write would reach or pass the capacity.
  if (needed >= static_cast<std::size_t>(capacity_)) {
    // Doubles, or jumps straight to the needed size if that is larger. With capacity 8, a second
    // 4-byte write needs 8 and grows to 16, while a 100-byte string body after its 4-byte length
    // needs 104 and grows to 104.
    const std::size_t grown =
        std::min(kMax, std::max(static_cast<std::size_t>(capacity_) * 2, needed));
    auto* data = core_.vecResize(data_, capacity_, static_cast<std::int32_t>(grown));
    if (data == nullptr)
      throw LibraryError(QStringLiteral("the core could not grow an argument buffer"));
    // Pointer and capacity change together, because the next vecResize must be given the current
    // capacity of the block.
    data_ = data;
    capacity_ = static_cast<std::int32_t>(grown);
  }
  // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (count > 0)
    std::memcpy(data_ + length_, bytes, count);
  length_ = static_cast<std::int32_t>(needed);
}

template <class T>
void ArgWriter::writeLittleEndian(T value) {
  unsigned char bytes[sizeof(T)];
  // Shifting an unsigned copy keeps the sign of a negative value out of it: -2 as a qint32 goes
  // out as FE FF FF FF.
  auto bits = static_cast<std::make_unsigned_t<T>>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    bytes[i] = static_cast<unsigned char>(bits & 0xFF);
    bits = static_cast<decltype(bits)>(bits >> 8);
  }
  append(bytes, sizeof(T));
}

void ArgWriter::writeI32(qint32 value) {
  writeLittleEndian(value);
}
void ArgWriter::writeU32(quint32 value) {
  writeLittleEndian(value);
}
void ArgWriter::writeI64(qint64 value) {
  writeLittleEndian(value);
}
void ArgWriter::writeU64(quint64 value) {
  writeLittleEndian(value);
}

void ArgWriter::writeCount(qsizetype count) {
  if (count < 0 || count > std::numeric_limits<qint32>::max())
    throw RangeError(QStringLiteral("a length of %1 does not fit the bridge's 32 bits").arg(count));
  writeI32(static_cast<qint32>(count));
}

void ArgWriter::writeString(const QString& text) {
  // An unpaired surrogate becomes U+FFFD.
  QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  // Encoded first because the length on the wire counts UTF-8 bytes, not QString's UTF-16 units:
  // "é" is one unit but is written with length 2.
  const QByteArray utf8 = encoder.encode(text);
  writeBytes(utf8);
}

void ArgWriter::writeBytes(QByteArrayView bytes) {
  writeCount(bytes.size());
  append(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

void ArgWriter::writeHandle(const MessengerAppImpl& app) {
  const auto increment = core_.incrementFunction();
  increment(static_cast<std::uintptr_t>(app.id()));
  // Recorded before the id is written, so that if growing the buffer throws, the destructor still
  // gives this reference back.
  references_.push_back(app.id());
  writeU64(app.id());
}

ArgWriter::Buffer ArgWriter::handOver() {
  const Buffer buffer{data_, capacity_, length_};
  // A null data_ and an empty list tell the destructor that buffer and references are no longer
  // the writer's. No write may follow, since capacity_ and length_ keep their old values.
  data_ = nullptr;
  references_.clear();
  return buffer;
}

// ---------------------------------------------------------------- events

namespace {

template <std::size_t... I>
UiEvent readEventAt(ReplyReader& reader, std::size_t tag, std::index_sequence<I...>) {
  using Variant = UiEvent::Variant;
  using Reader = UiEvent (*)(ReplyReader&);
  // One reader per variant alternative, in declaration order, so an event's tag is its position in
  // UiEvent::Variant; reordering the alternatives changes what each tag means. The index is not
  // checked here, which is why readEvent does it first.
  static constexpr Reader kReaders[] = {+[](ReplyReader& r) -> UiEvent {
    return UiEvent(Codec<std::variant_alternative_t<I, Variant>>::read(r));
  }...};
  return kReaders[tag](reader);
}

}  // namespace

UiEvent readEvent(ReplyReader& reader) {
  constexpr std::size_t kCount = std::variant_size_v<UiEvent::Variant>;
  const qint32 tag = reader.readI32();
  // The sign is tested before the cast, as a negative tag would otherwise become a huge size_t.
  if (tag < 0 || static_cast<std::size_t>(tag) >= kCount)
    throw UnimplementedError(QString());
  return readEventAt(reader, static_cast<std::size_t>(tag), std::make_index_sequence<kCount>{});
}

}  // namespace vel::app
