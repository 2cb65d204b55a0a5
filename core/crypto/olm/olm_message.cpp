/*
 * Converts Olm messages between bytes and structured fields. Both parsers check the version byte,
 * then let one field walker hand each tag and value to a lambda that collects the known ones, and
 * only afterwards test that every required field was present. The pre-key parser also parses the
 * normal message embedded in it, so success covers both layers. Parsed views borrow the input
 * bytes, which must outlive them; only the 32-byte keys are copied out. The MAC is split off here
 * but not verified.
 */
#include "core/crypto/olm/olm_message.hpp"

#include <algorithm>
#include <optional>

#include "core/crypto/encoding.hpp"

namespace vel::crypto {
namespace {

// A tag is the field number shifted left by three, plus the kind: 0x0A is field 1 as bytes, 0x10
// is field 2 as a varint. The two message types reuse 0x0A and 0x22 with different meanings, hence
// separate names.
constexpr std::uint64_t kTagRatchetKey = 0x0A;
constexpr std::uint64_t kTagChainIndex = 0x10;
constexpr std::uint64_t kTagCiphertext = 0x22;
constexpr std::uint64_t kTagOneTimeKey = 0x0A;
constexpr std::uint64_t kTagBaseKey = 0x12;
constexpr std::uint64_t kTagIdentityKey = 0x1A;
constexpr std::uint64_t kTagMessage = 0x22;

constexpr std::uint64_t kKindVarint = 0;
constexpr std::uint64_t kKindBytes = 2;

CoreError fault(std::string_view what) {
  return CoreError::decode("Olm message: " + std::string(what));
}

// Writes the low seven bits first: 300 becomes AC 02. Zero still takes one byte, because the last
// group is written outside the loop.
void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_bytes(std::vector<std::uint8_t>& out, std::uint64_t tag, std::span<const std::uint8_t> b) {
  put_varint(out, tag);
  put_varint(out, b.size());
  out.insert(out.end(), b.begin(), b.end());
}

// A cursor over the fields of a message.
class FieldReader {
 public:
  explicit FieldReader(std::span<const std::uint8_t> fields) : in_(fields) {}

  [[nodiscard]] bool done() const { return pos_ == in_.size(); }

  // A varint of at most 64 bits; nullopt when truncated or overlong.
  std::optional<std::uint64_t> varint() {
    std::uint64_t v = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
      if (pos_ == in_.size())
        return std::nullopt;
      const std::uint8_t b = in_[pos_++];
      const std::uint64_t bits = b & 0x7f;
      // The tenth byte starts at bit 63, so only its lowest bit fits. The largest value, 2^64 - 1,
      // is nine FF bytes and then 01.
      if (shift == 63 && bits > 1)
        return std::nullopt;  // beyond 64 bits
      v |= bits << shift;
      if ((b & 0x80) == 0)
        return v;
    }
    return std::nullopt;
  }

  std::optional<std::span<const std::uint8_t>> bytes() {
    auto len = varint();
    // Compares with the bytes left instead of adding to `pos_`, since a huge length could overflow
    // the sum. `pos_` never passes the end, so the subtraction cannot wrap.
    if (!len || *len > in_.size() - pos_)
      return std::nullopt;
    auto out = in_.subspan(pos_, static_cast<std::size_t>(*len));
    pos_ += static_cast<std::size_t>(*len);
    return out;
  }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
};

// One field as read: its tag, and its value in the field's kind.
struct Field {
  // The full tag, kind bits included. Matching on it means that field 1 sent as a varint (0x08) is
  // not taken for a ratchet key (0x0A).
  std::uint64_t tag = 0;
  std::uint64_t number = 0;
  std::span<const std::uint8_t> bytes;
};

// Walks the fields after the version byte, calling `take` for each one.
template <class F>
std::optional<CoreError> walk_fields(std::span<const std::uint8_t> fields, F&& take) {
  // Fields are handed over as they are read, so `take` may already have run when a later field
  // fails. Callers must check the returned error before using what they collected.
  FieldReader r(fields);
  while (!r.done()) {
    auto tag = r.varint();
    if (!tag)
      return fault("bad field tag");
    Field f{*tag, 0, {}};
    switch (*tag & 7) {
      case kKindVarint: {
        auto v = r.varint();
        if (!v)
          return fault("bad integer field");
        f.number = *v;
        break;
      }
      case kKindBytes: {
        auto b = r.bytes();
        if (!b)
          return fault("bad string field");
        f.bytes = *b;
        break;
      }
      // The other kinds have no length known here, so the reader could not find where the next
      // field starts.
      default:
        return fault("unsupported field type");
    }
    take(f);
  }
  return std::nullopt;
}

// Copies a collected field into a fixed-size key. An absent field and one of the wrong length give
// different errors, and `out` is written only on success.
std::optional<CoreError> read_key(std::optional<std::span<const std::uint8_t>> field,
                                  PublicKey32& out, std::string_view name) {
  if (!field)
    return fault("missing " + std::string(name));
  if (field->size() != out.size())
    return fault("bad " + std::string(name) + " length");
  std::copy(field->begin(), field->end(), out.begin());
  return std::nullopt;
}

// `min_size` must be at least 1, because the first byte is read right after the length check.
std::optional<CoreError> check_version(std::span<const std::uint8_t> bytes, std::size_t min_size) {
  if (bytes.size() < min_size)
    return fault("too short");
  if (bytes[0] != kOlmProtocolVersion) {
    return fault("unsupported version " + std::to_string(bytes[0]));
  }
  return std::nullopt;
}

}  // namespace

std::string OlmMessage::to_base64() const {
  return base64_encode(bytes);
}

CoreResult<OlmMessage> OlmMessage::from_base64(std::uint8_t type, std::string_view text) {
  // Checked before the cast below, so that only the two declared enum values can result.
  if (type > 1)
    return fault("unknown message type " + std::to_string(type));
  auto bytes = base64_decode(text);
  if (!bytes)
    return fault("invalid base64");
  return from_bytes(static_cast<OlmMessageType>(type), std::move(*bytes));
}

CoreResult<OlmMessage> OlmMessage::from_bytes(OlmMessageType type,
                                              std::vector<std::uint8_t> bytes) {
  // Parses only to validate: the views are dropped and the bytes are then moved into the message.
  if (type == OlmMessageType::PreKey) {
    auto p = parse_olm_pre_key_message(bytes);
    if (!p)
      return std::move(p).error();
  } else {
    auto n = parse_olm_normal_message(bytes);
    if (!n)
      return std::move(n).error();
  }
  return OlmMessage{type, std::move(bytes)};
}

CoreResult<OlmNormalMessageView> parse_olm_normal_message(std::span<const std::uint8_t> bytes) {
  // At least nine bytes, one for the version and eight for the MAC, which keeps the slices below
  // in range. Exactly nine bytes pass here and then fail for the missing ratchet key.
  if (auto e = check_version(bytes, 1 + kOlmMacBytes))
    return *e;
  OlmNormalMessageView v;
  // The MAC is cut off before the walk; otherwise its eight bytes would be read as fields.
  v.authenticated = bytes.first(bytes.size() - kOlmMacBytes);
  v.mac = bytes.last(kOlmMacBytes);
  std::optional<std::span<const std::uint8_t>> ratchet_key;
  std::optional<std::span<const std::uint8_t>> ciphertext;
  std::optional<std::uint64_t> index;
  auto e = walk_fields(v.authenticated.subspan(1), [&](const Field& f) {
    if (f.tag == kTagRatchetKey)
      ratchet_key = f.bytes;
    if (f.tag == kTagChainIndex)
      index = f.number;
    if (f.tag == kTagCiphertext)
      ciphertext = f.bytes;
  });
  if (e)
    return *e;
  if (auto k = read_key(ratchet_key, v.ratchet_key, "ratchet key"))
    return *k;
  if (!index)
    return fault("missing chain index");
  if (!ciphertext)
    return fault("missing ciphertext");
  v.chain_index = *index;
  v.ciphertext = *ciphertext;
  return v;
}

CoreResult<OlmPreKeyMessageView> parse_olm_pre_key_message(std::span<const std::uint8_t> bytes) {
  // There is no MAC at this level, so the version byte alone is enough to go on; a one-byte
  // message then fails for the missing one-time key.
  if (auto e = check_version(bytes, 1))
    return *e;
  std::optional<std::span<const std::uint8_t>> one_time_key;
  std::optional<std::span<const std::uint8_t>> base_key;
  std::optional<std::span<const std::uint8_t>> identity_key;
  std::optional<std::span<const std::uint8_t>> message;
  auto e = walk_fields(bytes.subspan(1), [&](const Field& f) {
    if (f.tag == kTagOneTimeKey)
      one_time_key = f.bytes;
    if (f.tag == kTagBaseKey)
      base_key = f.bytes;
    if (f.tag == kTagIdentityKey)
      identity_key = f.bytes;
    if (f.tag == kTagMessage)
      message = f.bytes;
  });
  if (e)
    return *e;
  OlmPreKeyMessageView v;
  if (auto k = read_key(one_time_key, v.session_keys.one_time_key, "one-time key"))
    return *k;
  if (auto k = read_key(base_key, v.session_keys.base_key, "base key"))
    return *k;
  if (auto k = read_key(identity_key, v.session_keys.identity_key, "identity key"))
    return *k;
  if (!message)
    return fault("missing embedded message");
  v.message = *message;
  // The inner views point into the same buffer as the outer message, so nothing extra has to be
  // kept alive.
  auto inner = parse_olm_normal_message(v.message);
  if (!inner)
    return std::move(inner).error();
  v.inner = *inner;
  return v;
}

std::vector<std::uint8_t> encode_olm_normal_message_body(const PublicKey32& ratchet_key,
                                                         std::uint64_t chain_index,
                                                         std::span<const std::uint8_t> ciphertext) {
  std::vector<std::uint8_t> out;
  // Room for the version, tag and length before each byte string, a chain index of up to ten
  // varint bytes and a ciphertext length of up to five. The MAC is counted too, so the caller can
  // append it without reallocating.
  out.reserve(1 + 2 + ratchet_key.size() + 1 + 10 + 1 + 5 + ciphertext.size() + kOlmMacBytes);
  // The version byte is part of the result, matching the `authenticated` range that the parser
  // cuts out.
  out.push_back(kOlmProtocolVersion);
  put_bytes(out, kTagRatchetKey, ratchet_key);
  put_varint(out, kTagChainIndex);
  put_varint(out, chain_index);
  put_bytes(out, kTagCiphertext, ciphertext);
  return out;
}

std::vector<std::uint8_t> encode_olm_pre_key_message(const OlmSessionKeys& keys,
                                                     std::span<const std::uint8_t> message) {
  std::vector<std::uint8_t> out;
  // Each key takes 34 bytes: one for the tag, one for the length and 32 for the key.
  out.reserve(1 + 3 * 34 + 1 + 5 + message.size());
  out.push_back(kOlmProtocolVersion);
  put_bytes(out, kTagOneTimeKey, keys.one_time_key);
  put_bytes(out, kTagBaseKey, keys.base_key);
  put_bytes(out, kTagIdentityKey, keys.identity_key);
  put_bytes(out, kTagMessage, message);
  return out;
}

}  // namespace vel::crypto
