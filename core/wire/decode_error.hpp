// The one error value of every wire decoder, and the texts it prints.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/wire/utf8.hpp"

namespace vel::wire {

enum class DecodeErrorKind : std::uint8_t {
  MarkerRead,      // input ended where a marker byte was due
  DataRead,        // input ended inside a length, number or payload
  WrongMarker,     // a marker the reader in hand cannot take at all
  OutOfRange,      // numeric cast out of range (kept for completeness)
  LengthMismatch,  // an array longer than the record, a map of the wrong size
  Uncategorized,
  Message,  // invalid type/value/length, missing or duplicate field, unknown variant
  InvalidUtf8,
  DepthLimit,
  ExpansionLimit,  // the decoded value would take more memory than its input allows
};

struct DecodeError {
  DecodeErrorKind kind = DecodeErrorKind::Message;
  std::string text;

  [[nodiscard]] const std::string& what() const { return text; }
  bool operator==(const DecodeError&) const = default;
};

// The name of a marker byte as the wrong-marker error prints it, e.g. "FixStr(5)", "U16".
std::string marker_name(std::uint8_t marker);

// Printed form of a text inside diagnostics and errors: double quotes with escapes.
void append_quoted(std::string& out, std::string_view text);

// Found-texts: what a decoder met, as the invalid-type and invalid-value errors name it.
std::string found_integer(std::int64_t v);
std::string found_unsigned(std::uint64_t v);
std::string found_bool(bool v);
std::string found_float(double v, bool single_precision);
std::string found_string(std::string_view text);
inline constexpr std::string_view kFoundNil = "unit value";
inline constexpr std::string_view kFoundBytes = "byte array";
inline constexpr std::string_view kFoundSeq = "sequence";
inline constexpr std::string_view kFoundMap = "map";
inline constexpr std::string_view kFoundExt = "newtype struct";
inline constexpr std::string_view kFoundUnitVariant = "unit variant";

namespace err {

DecodeError marker_read_eof();
DecodeError data_read_short();    // a fixed-size number or length cut short
DecodeError data_read_payload();  // a declared payload runs past the end
DecodeError wrong_marker(std::uint8_t marker);
DecodeError length_mismatch(std::uint64_t expected);
DecodeError invalid_utf8(const Utf8Fault& fault);
DecodeError depth_limit();
DecodeError expansion_limit();
DecodeError invalid_type(std::string_view found, std::string_view expected);
DecodeError invalid_value(std::string_view found, std::string_view expected);
DecodeError invalid_length(std::uint64_t count, std::string_view expected);
DecodeError missing_field(std::string_view name);
DecodeError duplicate_field(std::string_view name);
// `given` is already valid UTF-8 (lossy-converted by the caller when needed).
DecodeError unknown_variant(std::string_view given, std::span<const std::string_view> names);

}  // namespace err

}  // namespace vel::wire
