// Reading received envelope JSON, shared by the content readers and the fold.
// Received envelopes are outside input: every reader here answers "absent"
// for a missing key, a JSON null or a value of another type, and numbers are
// truncated towards zero and held to the 64-bit range.
#pragma once

#include <QString>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "app/content/content.hpp"

namespace vel::app::content::detail {

// The value under the key of an object, or null when it is absent or JSON
// null (the two are read alike).
inline const Json* field(const Json& object, std::string_view key) {
  if (!object.is_object())
    return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null())
    return nullptr;
  return &*it;
}

inline const std::string* stringOf(const Json* value) {
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

inline std::optional<QString> textOf(const Json* value) {
  const std::string* s = stringOf(value);
  if (s == nullptr)
    return std::nullopt;
  return QString::fromStdString(*s);
}

// The number as a double, for range checks before truncation.
inline std::optional<double> numberOf(const Json* value) {
  if (value == nullptr || !value->is_number())
    return std::nullopt;
  return value->get<double>();
}

// A double truncated towards zero and held to the range of a 64-bit integer.
inline qint64 saturate(double d) {
  constexpr double kTwo63 = 9223372036854775808.0;
  if (std::isnan(d))
    return 0;
  if (d >= kTwo63)
    return std::numeric_limits<qint64>::max();
  if (d < -kTwo63)
    return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(std::trunc(d));
}

// Any JSON number as a 64-bit integer.
inline std::optional<qint64> intOf(const Json* value) {
  if (value == nullptr)
    return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
    return u > kMax ? std::numeric_limits<qint64>::max() : static_cast<qint64>(u);
  }
  if (value->is_number_integer())
    return value->get<std::int64_t>();
  if (value->is_number_float())
    return saturate(value->get<double>());
  return std::nullopt;
}

// The text form of any value: a string as itself, anything else as its
// compact JSON.
inline QString textForm(const Json& value) {
  if (value.is_string())
    return QString::fromStdString(value.get_ref<const std::string&>());
  return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The kind "t" of an envelope; empty when it is missing or not text.
inline std::string_view kindOf(const Json& envelope) {
  const std::string* t = stringOf(field(envelope, "t"));
  return t != nullptr ? std::string_view(*t) : std::string_view();
}

}  // namespace vel::app::content::detail
