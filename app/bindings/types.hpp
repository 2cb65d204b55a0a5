// The type names of the bridge definition on the UI side, and the Qt value
// that each one stands for. The generated records, events and calls are
// written with these names, so every value's byte layout and its UI type come
// from the same place.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "core/bridge/tags.hpp"

namespace vel::app {

class MessengerAppImpl;
struct RestoredSession;

// The bridge definition's type names, the same types as the core's.
namespace wire {
VEL_BRIDGE_USE_TYPE_NAMES()
}  // namespace wire

// Records and enums stand for themselves.
template <class T>
struct UiTypeOf {
  using type = T;
};
template <>
struct UiTypeOf<wire::Bool> {
  using type = bool;
};
template <>
struct UiTypeOf<wire::U8> {
  using type = quint8;
};
template <>
struct UiTypeOf<wire::I32> {
  using type = qint32;
};
template <>
struct UiTypeOf<wire::U32> {
  using type = quint32;
};
template <>
struct UiTypeOf<wire::I64> {
  using type = qint64;
};
template <>
struct UiTypeOf<wire::U64> {
  using type = quint64;
};
template <>
struct UiTypeOf<wire::Str> {
  using type = QString;
};
template <>
struct UiTypeOf<wire::Bytes> {
  using type = QByteArray;
};
template <class T>
struct UiTypeOf<wire::List<T>> {
  using type = QList<typename UiTypeOf<T>::type>;
};
template <class T>
struct UiTypeOf<wire::Opt<T>> {
  using type = std::optional<typename UiTypeOf<T>::type>;
};
template <>
struct UiTypeOf<wire::App> {
  using type = MessengerAppImpl;
};
template <>
struct UiTypeOf<wire::NewApp> {
  using type = MessengerAppImpl;
};
template <>
struct UiTypeOf<wire::RestoredApp> {
  using type = RestoredSession;
};
template <>
struct UiTypeOf<wire::Sink> {
  using type = std::int64_t;
};
template <>
struct UiTypeOf<wire::Unit> {
  using type = void;
};

template <class T>
using UiT = typename UiTypeOf<T>::type;

// The text names and index table of each enum (generated).
template <class E>
struct EnumInfo;

}  // namespace vel::app
