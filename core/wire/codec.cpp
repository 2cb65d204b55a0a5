/*
 * Does the codec work that needs no knowledge of the wire type: texts that are not plain ASCII,
 * variant identifiers, and the printing of byte strings. Both forms of variant lookup share one
 * routine that decodes the marker and differ only in the search passed to it, a scan in order or a
 * probe of the hash table. A search reports a miss as the name count, which that routine turns
 * into an error.
 */
#include "core/wire/codec.hpp"

namespace vel::wire::detail {

std::span<const std::uint8_t> read_other_text(Reader& r, std::uint8_t m,
                                              std::span<const std::uint8_t> b) {
  if (marker::is_str(m)) {
    if (auto fault = find_utf8_fault(b))
      throw err::invalid_utf8(*fault);
    return b;
  }
  if (marker::is_bin(m)) {
    b = r.bin_bytes(m);
    if (!is_valid_utf8(b))
      throw err::invalid_value(kFoundBytes, "a string");
    return b;
  }
  r.fail_invalid_type(m, "a string");
}

NameIndex::NameIndex(std::span<const std::string_view> names) : names_(names) {
  // Must come before the loop: find() runs on the half-built table and stops only at an empty
  // slot.
  slots_.fill(kEmpty);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The first of equal names keeps it, as a search in order would.
    if (find(name_bytes(names[i])) != names.size())
      continue;
    // "Ok" hashes to 2*37 + 79*5 + 107*3 = 790, so slot 278; if that is taken, 279 is tried next.
    std::size_t slot = name_hash(name_bytes(names[i])) & (kSlots - 1);
    while (slots_[slot] != kEmpty)
      slot = (slot + 1) & (kSlots - 1);
    slots_[slot] = static_cast<std::uint8_t>(i);
  }
}

std::size_t NameIndex::find(std::span<const std::uint8_t> key) const {
  // Ends on a miss only because an empty slot remains: name_index() admits at most 254 names for
  // 512 slots.
  for (std::size_t slot = name_hash(key) & (kSlots - 1);; slot = (slot + 1) & (kSlots - 1)) {
    const std::uint8_t i = slots_[slot];
    if (i == kEmpty)
      return names_.size();
    if (is_name(names_[i], key))
      return i;
  }
}

namespace {

// `find` gives a name's index, or names.size() for none.
template <class Find>
std::size_t read_variant_id_with(Reader& r, std::span<const std::string_view> names, Find find) {
  const std::uint8_t m = r.take();
  if (marker::is_str(m)) {
    auto b = r.str_bytes(m);
    if (std::size_t i = find(b); i < names.size())
      return i;
    // Checked only after the lookup fails, so known names skip the UTF-8 scan.
    if (auto fault = find_utf8_fault(b))
      throw err::invalid_utf8(*fault);
    throw err::unknown_variant(as_text(b), names);
  }
  if (marker::is_bin(m)) {
    auto b = r.bin_bytes(m);
    if (std::size_t i = find(b); i < names.size())
      return i;
    throw err::unknown_variant(utf8_lossy(b), names);
  }
  if (marker::is_unsigned(m)) {
    const std::uint64_t i = r.int_value(m).magnitude_or_value;
    // Compared at 64 bits, before the narrowing cast.
    if (i < names.size())
      return static_cast<std::size_t>(i);
    throw err::invalid_value(found_unsigned(i),
                             "variant index 0 <= i < " + std::to_string(names.size()));
  }
  r.fail_invalid_type(m, "variant identifier");
}

}  // namespace

std::size_t read_variant_id(Reader& r, std::span<const std::string_view> names) {
  return read_variant_id_with(r, names, [&](std::span<const std::uint8_t> b) -> std::size_t {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (same_bytes(names[i], b))
        return i;
    }
    return names.size();
  });
}

std::size_t read_variant_id(Reader& r, const NameIndex& index) {
  return read_variant_id_with(r, index.names(),
                              [&](std::span<const std::uint8_t> b) { return index.find(b); });
}

void describe_bytes(std::string& out, std::span<const std::uint8_t> b) {
  // Long byte strings (ciphertexts, files) would flood an error text.
  constexpr std::size_t kFull = 64;
  constexpr std::size_t kShown = 32;
  // 64 bytes print in full; 65 print as the first 32 and the total.
  const std::size_t shown = b.size() > kFull ? kShown : b.size();
  out += '[';
  for (std::size_t i = 0; i < shown; ++i) {
    if (i)
      out += ", ";
    out += std::to_string(b[i]);
  }
  if (shown < b.size())
    out += ", ... (" + std::to_string(b.size()) + " bytes)";
  out += ']';
}

}  // namespace vel::wire::detail
