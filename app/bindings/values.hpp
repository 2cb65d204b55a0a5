// What every record and event of the bindings shares: the text form and the
// hash, both computed from the record's field list (R::fields). Records
// compare by value (their operator== is defaulted).
#pragma once

#include <QHashFunctions>
#include <QString>
#include <concepts>
#include <cstddef>
#include <optional>
#include <type_traits>

#include "app/bindings/types.hpp"

namespace vel::app {

// A type counts as a record simply by having a kName member. Lists lack one, so describeValue and
// hashValue treat them in their last branch.
template <class T>
concept UiRecord = requires {
  T::kName;
};

template <class E>
requires std::is_enum_v<E> QString toString(E value) {
  // The enum value itself is the index into kValues, so the table has to hold the names in
  // enumerator order, starting at 0.
  const auto index = static_cast<std::size_t>(value);
  return QString::fromLatin1(EnumInfo<E>::kName) + QLatin1Char('.') +
         QString::fromLatin1(EnumInfo<E>::kValues[index]);
}

namespace values_detail {

// Declared ahead because describeFields and describeValue call each other when records are nested.
template <class T>
void describeValue(QString& out, const T& value);

template <class R>
void describeFields(QString& out, const R& record) {
  bool first = true;
  R::fields([&](auto /*type*/, auto member, const char* name) {
    if (!first)
      out += QStringLiteral(", ");
    first = false;
    out += QLatin1String(name);
    out += QStringLiteral(": ");
    describeValue(out, record.*member);
  });
}

template <class T>
void describeValue(QString& out, const T& value) {
  // bool has to be tested before the integral branch: it is an integral type too and would
  // otherwise print as a number.
  if constexpr (std::is_same_v<T, bool>) {
    out += value ? QStringLiteral("true") : QStringLiteral("false");
  } else if constexpr (std::is_enum_v<T>) {
    out += toString(value);
  } else if constexpr (std::is_integral_v<T>) {
    out += QString::number(value);
  } else if constexpr (std::is_same_v<T, QString>) {
    out += value;
  } else if constexpr (std::is_same_v<T, QByteArray>) {
    out += QLatin1Char('[');
    for (qsizetype i = 0; i < value.size(); ++i) {
      if (i > 0)
        out += QStringLiteral(", ");
      // The cast to quint8 keeps bytes in 0 to 255: 0xFF prints as 255, where a signed char would
      // give -1.
      out += QString::number(static_cast<quint8>(value[i]));
    }
    out += QLatin1Char(']');
  } else if constexpr (requires { value.has_value(); }) {
    if (value)
      describeValue(out, *value);
    else
      out += QStringLiteral("null");
  } else if constexpr (UiRecord<T>) {
    out += QLatin1String(T::kName);
    out += QLatin1Char('(');
    describeFields(out, value);
    out += QLatin1Char(')');
  } else {
    // A list.
    out += QLatin1Char('[');
    bool first = true;
    for (const auto& element : value) {
      if (!first)
        out += QStringLiteral(", ");
      first = false;
      describeValue(out, element);
    }
    out += QLatin1Char(']');
  }
}

template <class T>
std::size_t hashValue(const T& value) {
  if constexpr (std::is_enum_v<T>) {
    return qHash(static_cast<int>(value));
  } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, QString> ||
                       std::is_same_v<T, QByteArray>) {
    return qHash(value);
  } else if constexpr (requires { value.has_value(); }) {
    // An empty optional hashes to a fixed non-zero constant, so it still alters the exclusive-or
    // of the record that holds it.
    return value ? hashValue(*value) : 0x9e3779b9U;
  } else if constexpr (UiRecord<T>) {
    std::size_t h = 0;
    T::fields([&](auto /*type*/, auto member, const char*) { h ^= hashValue(value.*member); });
    return h;
  } else {
    // Starting from the size and multiplying by 31 makes order count. Elements hashing to 1 and 2
    // give (2 * 31 + 1) * 31 + 2 = 1955, while 2 and 1 give (2 * 31 + 2) * 31 + 1 = 1985.
    std::size_t h = static_cast<std::size_t>(value.size());
    for (const auto& element : value)
      h = h * 31 + hashValue(element);
    return h;
  }
}

}  // namespace values_detail

// "UiMessage(id: 1, channel: 2, ...)".
template <UiRecord R>
QString toString(const R& record) {
  QString out;
  values_detail::describeValue(out, record);
  return out;
}

// The hash of a record, the exclusive-or of its fields' hashes, is the
// generated qHash overload of each record.

}  // namespace vel::app
