// The non-template parts of the round-trip tests' writer (round_trip.hpp).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tests/core/wire/round_trip.hpp"

namespace vel::wire::test::round_trip {

// Spells out wire values piece by piece through a Writer, leaving the caller to choose how names,
// keys and variant ids are written. Headers carry only a count, so the caller must follow one with
// that many elements, or that many key and value pairs for a map.
void write_nil(Writer& w) {
  w.nil();
}

void write_array_header(Writer& w, std::size_t n) {
  w.array_header(n);
}

void write_map_header(Writer& w, std::size_t n) {
  w.map_header(n);
}

void write_text(Writer& w, std::string_view text) {
  w.text(text);
}

void write_name(Writer& w, std::string_view name, bool as_bin) {
  if (as_bin) {
    w.bytes({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
  } else {
    w.text(name);
  }
}

void write_variant_id(Writer& w, std::size_t index, std::string_view name, EnumForm form) {
  switch (form) {
    case EnumForm::Index:
      w.uint(index);
      break;
    case EnumForm::BinName:
      write_name(w, name, true);
      break;
    case EnumForm::Name:
    case EnumForm::OneEntryMap:
      // OneEntryMap gets the bare name just as Name does; no map header is written here.
      w.text(name);
      break;
  }
}

void write_unknown_value(Writer& w) {
  // The counts must match what follows: [1, ["deep", {"k": nil}], bytes 01 02 03], so the inner
  // array closes after the map.
  w.array_header(3);
  w.uint(1);
  w.array_header(2);
  w.text("deep");
  w.map_header(1);
  w.text("k");
  w.nil();
  w.bytes(Bytes{1, 2, 3});
}

void write_key(Writer& w, std::size_t index, std::string_view name, KeyForm form) {
  switch (form) {
    case KeyForm::Name:
      w.text(name);
      break;
    case KeyForm::Index:
      w.uint(index);
      break;
    case KeyForm::BinName:
      write_name(w, name, true);
      break;
  }
}

std::string hex(std::span<const std::uint8_t> b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t c : b) {
    if (!out.empty())
      out += ' ';
    // High half first: 0xc1 gives "c1".
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace vel::wire::test::round_trip
