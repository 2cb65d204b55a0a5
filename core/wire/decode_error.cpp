/*
 * Builds the decode errors of the wire layer, each a kind together with a finished English text.
 * The functions in err choose the kind and assemble the sentence, and all of them end in make. A
 * marker byte is turned into words by marker_name, while the found_ functions phrase a decoded
 * value for use as the found argument of invalid_type and invalid_value. Text values go through
 * append_quoted, which walks them one code point at a time and escapes what would not show.
 * Nothing here keeps state between calls.
 */
#include "core/wire/decode_error.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace vel::wire {

namespace {

// Indexed by marker minus 0xc0, so the order is fixed and all 32 places must be filled, Reserved
// for 0xc1 included. Marker 0xcd gives index 13, U16.
constexpr std::string_view kNames[] = {
    // 0xc0 .. 0xdf
    "Null",     "Reserved", "False", "True",  "Bin8",    "Bin16",   "Bin32",   "Ext8",
    "Ext16",    "Ext32",    "F32",   "F64",   "U8",      "U16",     "U32",     "U64",
    "I8",       "I16",      "I32",   "I64",   "FixExt1", "FixExt2", "FixExt4", "FixExt8",
    "FixExt16", "Str8",     "Str16", "Str32", "Array16", "Array32", "Map16",   "Map32",
};

// Lowercase digits without padding: 0x200B becomes 200b. to_chars writes no terminator, so the end
// comes from r.ptr; a 32-bit value needs at most 8 digits.
void append_hex(std::string& out, std::uint32_t v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  out.append(buf, r.ptr);
}

// Decodes one scalar of valid UTF-8 at s[i], advancing i.
std::uint32_t next_scalar(std::string_view s, std::size_t& i) {
  // The caller must ensure i < s.size().
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int w = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  // The shift drops the length bits of the lead byte. For 0xC3 0xA9, w is 2 and the mask 0x1F
  // leaves 3; the next byte adds 0x29, giving 0xE9.
  std::uint32_t cp = b0 & (0x7F >> w);
  for (int k = 1; k < w && i + static_cast<std::size_t>(k) < s.size(); ++k) {
    cp = (cp << 6) | (static_cast<std::uint8_t>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
  }
  // Advances by the full width even if the text ended early, so i may pass s.size(); that still
  // ends the loop in append_quoted, and substr clamps the length.
  i += static_cast<std::size_t>(w);
  return cp;
}

// Characters printed as \u{...}: control characters and invisible format
// characters that would make an error text misleading.
bool non_printable(std::uint32_t cp) {
  // NUL, tab, line feed and carriage return match the first range too, but append_quoted gives
  // them their short escapes before asking here.
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) ||
         (cp >= 0x2066 && cp <= 0x206F) || cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB);
}

DecodeError make(DecodeErrorKind kind, std::string text) {
  return DecodeError{kind, std::move(text)};
}

}  // namespace

std::string marker_name(std::uint8_t m) {
  auto with = [](std::string_view n, long long v) {
    return std::string(n) + "(" + std::to_string(v) + ")";
  };
  // The tests run upward, so each needs only its upper bound. The low bits carry the value or
  // length: 0x93 prints FixArray(3), 0xa5 FixStr(5).
  if (m <= 0x7f)
    return with("FixPos", m);
  if (m <= 0x8f)
    return with("FixMap", m & 0x0f);
  if (m <= 0x9f)
    return with("FixArray", m & 0x0f);
  if (m <= 0xbf)
    return with("FixStr", m & 0x1f);
  // The signed cast recovers the negative value: 0xff prints -1 and 0xe0 prints -32. It must
  // precede the table lookup, which covers only 0xc0 to 0xdf.
  if (m >= 0xe0)
    return with("FixNeg", static_cast<std::int8_t>(m));
  return std::string(kNames[m - 0xc0]);
}

void append_quoted(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    const std::uint32_t cp = next_scalar(s, i);
    switch (cp) {
      case '"':
        out += "\\\"";
        // Continues the while loop, skipping the general output below the switch.
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case 0:
        out += "\\0";
        continue;
      default:
        break;
    }
    if (non_printable(cp)) {
      out += "\\u{";
      append_hex(out, cp);
      out += '}';
    } else {
      // Copies the original bytes of the character, so nothing is encoded again.
      out.append(s.substr(start, i - start));
    }
  }
  out += '"';
}

std::string found_integer(std::int64_t v) {
  return "integer `" + std::to_string(v) + "`";
}
// Kept apart from the signed form so that values above the int64_t maximum do not print as
// negative.
std::string found_unsigned(std::uint64_t v) {
  return "integer `" + std::to_string(v) + "`";
}
std::string found_bool(bool v) {
  return v ? "boolean `true`" : "boolean `false`";
}

std::string found_float(double v, bool single_precision) {
  std::string num;
  // NaN and infinities are handled first, or the step below would append .0 to them.
  if (std::isnan(v)) {
    num = "NaN";
  } else if (std::isinf(v)) {
    num = v < 0 ? "-inf" : "inf";
  } else {
    // The shortest decimal that reads back as the same value, never in
    // exponent form; integral values keep a decimal point.
    char buf[400];
    // The shortest form depends on the type: 0.1f widened to double would print
    // 0.10000000149011612, but as a float prints 0.1.
    auto r = single_precision ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v),
                                              std::chars_format::fixed)
                              : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    num.assign(buf, r.ptr);
    if (num.find('.') == std::string::npos)
      num += ".0";
  }
  return "floating point `" + num + "`";
}

std::string found_string(std::string_view text) {
  std::string out = "string ";
  append_quoted(out, text);
  return out;
}

namespace err {

DecodeError marker_read_eof() {
  return make(DecodeErrorKind::MarkerRead,
              "IO error while reading marker: failed to fill whole buffer");
}
DecodeError data_read_short() {
  return make(DecodeErrorKind::DataRead,
              "IO error while reading data: failed to fill whole buffer");
}
DecodeError data_read_payload() {
  return make(DecodeErrorKind::DataRead, "IO error while reading data: unexpected end of file");
}
DecodeError wrong_marker(std::uint8_t marker) {
  return make(DecodeErrorKind::WrongMarker, "wrong msgpack marker " + marker_name(marker));
}
DecodeError length_mismatch(std::uint64_t expected) {
  return make(DecodeErrorKind::LengthMismatch,
              "array had incorrect length, expected " + std::to_string(expected));
}
DecodeError invalid_utf8(const Utf8Fault& fault) {
  return make(DecodeErrorKind::InvalidUtf8, "string found to be invalid utf8: " + fault.describe());
}
DecodeError depth_limit() {
  return make(DecodeErrorKind::DepthLimit, "depth limit exceeded");
}

DecodeError expansion_limit() {
  return make(DecodeErrorKind::ExpansionLimit, "expansion limit exceeded");
}

// Both parts are inserted as given, so any quoting must already be in found.
DecodeError invalid_type(std::string_view found, std::string_view expected) {
  std::string t = "invalid type: ";
  t.append(found).append(", expected ").append(expected);
  return make(DecodeErrorKind::Message, std::move(t));
}
DecodeError invalid_value(std::string_view found, std::string_view expected) {
  std::string t = "invalid value: ";
  t.append(found).append(", expected ").append(expected);
  return make(DecodeErrorKind::Message, std::move(t));
}
DecodeError invalid_length(std::uint64_t count, std::string_view expected) {
  std::string t = "invalid length " + std::to_string(count) + ", expected ";
  t.append(expected);
  return make(DecodeErrorKind::Message, std::move(t));
}
DecodeError missing_field(std::string_view name) {
  std::string t = "missing field `";
  t.append(name).append("`");
  return make(DecodeErrorKind::Message, std::move(t));
}
DecodeError duplicate_field(std::string_view name) {
  std::string t = "duplicate field `";
  t.append(name).append("`");
  return make(DecodeErrorKind::Message, std::move(t));
}
DecodeError unknown_variant(std::string_view given, std::span<const std::string_view> names) {
  std::string t = "unknown variant `";
  t.append(given).append("`, expected ");
  // One name gives `a`, two give `a` or `b`, and three give one of `a`, `b`, `c`.
  if (names.size() == 1) {
    t.append("`").append(names[0]).append("`");
  } else if (names.size() == 2) {
    t.append("`").append(names[0]).append("` or `").append(names[1]).append("`");
  } else {
    t += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i)
        t += ", ";
      t.append("`").append(names[i]).append("`");
    }
  }
  return make(DecodeErrorKind::Message, std::move(t));
}

}  // namespace err

}  // namespace vel::wire
