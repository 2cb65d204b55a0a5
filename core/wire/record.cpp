// The record engine: every record's reading and printing, driven by its
// field table (codec.hpp).

#include <bit>
#include <cstring>

#include "core/wire/codec.hpp"

namespace vel::wire::detail {
namespace {

char* member_at(void* record, const FieldEntry& f) {
  return static_cast<char*>(record) + f.offset;
}
const char* member_at(const void* record, const FieldEntry& f) {
  return static_cast<const char*>(record) + f.offset;
}

// The field a key names: its index in declaration order, or the field count
// (the ignore index) for a name that is no field's.
[[gnu::noinline]] std::size_t search_key(const RecordTable& t, std::span<const std::uint8_t> key) {
  for (std::size_t slot = key_slot(key);; slot = (slot + 1) & (kKeySlots - 1)) {
    const std::uint8_t i = t.slots[slot];
    if (i == kNoField)
      return t.fields.size();
    if (is_name(t.fields[i].name, key))
      return i;
  }
}

// Whether the n bytes at `in` are those at `key` (n <= kInlineKey), a few
// overlapping words at a time.
VEL_WIRE_INLINE bool same_run(const std::uint8_t* in, const std::uint8_t* key, std::size_t n) {
  auto differ = [&]<class W>(W, std::size_t at) {
    W x;
    W y;
    std::memcpy(&x, in + at, sizeof(W));
    std::memcpy(&y, key + at, sizeof(W));
    return x ^ y;
  };
  if (n >= 16) {
    return (differ(std::uint64_t{}, 0) | differ(std::uint64_t{}, 8) |
            differ(std::uint64_t{}, n - 16) | differ(std::uint64_t{}, n - 8)) == 0;
  }
  if (n >= 8)
    return (differ(std::uint64_t{}, 0) | differ(std::uint64_t{}, n - 8)) == 0;
  if (n >= 4)
    return (differ(std::uint32_t{}, 0) | differ(std::uint32_t{}, n - 4)) == 0;
  for (std::size_t i = 0; i < n; ++i)
    if (in[i] != key[i])
      return false;
  return true;
}

// Senders write fields in declaration order under the names as we encode
// them, so the input is first compared with the encoded name of the field
// after the previous one (`next`); only another key is parsed and looked up.
VEL_WIRE_INLINE std::size_t read_field_key(Reader& r, const RecordTable& t, std::size_t next) {
  const std::size_t n = t.fields.size();
  if (next < n) {
    const FieldEntry& f = t.fields[next];
    const std::size_t len = f.key.size();
    if (len <= kInlineKey && r.remaining() >= len &&
        same_run(r.cursor(), f.key_bytes.data(), len)) {
      r.advance(len);
      return next;
    }
  }
  const std::uint8_t m = r.take();
  if (marker::is_str(m))
    return search_key(t, r.str_bytes(m));
  if (marker::is_bin(m))
    return search_key(t, r.bin_bytes(m));
  if (marker::is_unsigned(m)) {
    const std::uint64_t i = r.int_value(m).magnitude_or_value;
    return i < n ? static_cast<std::size_t>(i) : n;
  }
  r.fail_invalid_type(m, "field identifier");
}

void take_default(void* out, const RecordTable& t, const FieldEntry& f) {
  f.assign_default(member_at(out, f), member_at(t.defaults, f));
}

// A record as a binary string: each byte is the next field's value.
void read_record_bin(std::span<const std::uint8_t> b, void* out, const RecordTable& t,
                     const Expect& ex) {
  std::size_t k = 0;
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    const FieldEntry& f = t.fields[i];
    if (k == b.size()) {
      if (f.presence != FieldPresence::Defaulted)
        throw err::invalid_length(i, ex.with_count(t.fields.size()));
      take_default(out, t, f);
      continue;
    }
    f.ops->from_byte(b[k++], member_at(out, f));
  }
}

template <class M>
VEL_WIRE_INLINE void read_as(Reader& r, void* member) {
  Codec<M>::read(r, *static_cast<M*>(member));
}

VEL_WIRE_INLINE void read_member(Reader& r, const FieldEntry& f, void* member) {
  switch (f.kind) {
    case MemberKind::Bool:
      return read_as<bool>(r, member);
    case MemberKind::I64:
      return read_as<std::int64_t>(r, member);
    case MemberKind::I32:
      return read_as<std::int32_t>(r, member);
    case MemberKind::U64:
      return read_as<std::uint64_t>(r, member);
    case MemberKind::U32:
      return read_as<std::uint32_t>(r, member);
    case MemberKind::U8:
      return read_as<std::uint8_t>(r, member);
    case MemberKind::Text:
      return read_as<std::string>(r, member);
    case MemberKind::Bytes:
      return read_as<Bytes>(r, member);
    case MemberKind::Other:
      break;
  }
  f.ops->read(r, member);
}

}  // namespace

void read_record_map(Reader& r, void* out, const RecordTable& t, std::uint32_t entries,
                     std::uint32_t start) {
  const std::size_t n = t.fields.size();
  std::uint64_t seen = start == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << start) - 1;
  std::size_t next = start;
  for (std::uint32_t e = start; e < entries; ++e) {
    const std::size_t idx = read_field_key(r, t, next);
    if (idx == n) {
      r.skip_value();
      continue;
    }
    next = idx + 1;
    const std::uint64_t bit = std::uint64_t{1} << idx;
    const FieldEntry& f = t.fields[idx];
    if (seen & bit)
      throw err::duplicate_field(f.name);
    read_member(r, f, member_at(out, f));
    seen |= bit;
  }
  // The fields left out, in declaration order.
  std::uint64_t missing = ~seen & (n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1);
  while (missing) {
    const FieldEntry& f = t.fields[static_cast<std::size_t>(std::countr_zero(missing))];
    missing &= missing - 1;
    if (f.presence == FieldPresence::Required)
      throw err::missing_field(f.name);
    take_default(out, t, f);
  }
}

void read_record_array(Reader& r, void* out, const RecordTable& t, std::uint32_t count,
                       const Expect& ex) {
  std::uint32_t left = count;
  // A missing element is reported by its field's position, which is the
  // element count unless defaulted fields were passed over.
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    const FieldEntry& f = t.fields[i];
    if (left == 0) {
      if (f.presence != FieldPresence::Defaulted)
        throw err::invalid_length(i, ex.with_count(t.fields.size()));
      take_default(out, t, f);
      continue;
    }
    --left;
    read_member(r, f, member_at(out, f));
  }
  if (left != 0)
    throw err::length_mismatch(t.fields.size());
}

void read_record(Reader& r, void* out, const RecordTable& t, std::string_view enum_name) {
  const Expect ex{enum_name, t.name};
  const std::uint8_t m = r.take();
  if (marker::is_map(m)) {
    const std::uint32_t n = r.map_len(m);
    DepthGuard g(r);
    read_record_map(r, out, t, n);
  } else if (marker::is_array(m)) {
    const std::uint32_t n = r.array_len(m);
    DepthGuard g(r);
    read_record_array(r, out, t, n, ex);
  } else if (marker::is_bin(m)) {
    read_record_bin(r.bin_bytes(m), out, t, ex);
  } else {
    r.fail_invalid_type(m, ex.text());
  }
}

void describe_record(std::string& out, const void* v, const RecordTable& t) {
  out += t.name;
  out += " { ";
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    const FieldEntry& f = t.fields[i];
    if (i)
      out += ", ";
    out += f.name;
    out += ": ";
    if (f.secret) {
      out += kRedacted;
    } else {
      f.ops->describe(out, member_at(v, f));
    }
  }
  out += " }";
}

}  // namespace vel::wire::detail
