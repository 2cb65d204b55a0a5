// The arguments of each bridge function, read and written from the bridge
// definition alone, as the dispatcher reads them: a handle is its u64 and a
// sink its port text (neither is looked up here).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <tuple>

#include "core/bridge/codec.hpp"
#include "core/bridge/layout.hpp"
#include "core/bridge/table.hpp"

namespace vel::fuzz::bridge_args {

namespace layout = vel::bridge::layout;
using vel::bridge::BridgeReader;
using vel::bridge::BridgeWriter;
using vel::bridge::TypeList;

template <class Tag>
struct Arg {
  using type = typename layout::Wire<Tag>::cpp;
  static type read(BridgeReader& r) { return layout::decode<Tag>(r); }
  static void write(BridgeWriter& w, const type& v) { layout::encode<Tag>(w, v); }
};
template <>
struct Arg<layout::App> {
  using type = std::uint64_t;
  static type read(BridgeReader& r) { return r.read_u64(); }
  static void write(BridgeWriter& w, type v) { w.write_u64(v); }
};
template <>
struct Arg<layout::Sink> {
  using type = std::string;
  static type read(BridgeReader& r) { return r.read_string(); }
  static void write(BridgeWriter& w, const type& v) { w.write_string(v); }
};

template <class List>
struct Args;
template <class... T>
struct Args<TypeList<T...>> {
  using type = std::tuple<typename Arg<T>::type...>;
  // Braced: read strictly in order.
  static type read([[maybe_unused]] BridgeReader& r) { return type{Arg<T>::read(r)...}; }
  static void write([[maybe_unused]] BridgeWriter& w, [[maybe_unused]] const type& v) {
    std::apply([&w](const auto&... a) { (Arg<T>::write(w, a), ...); }, v);
  }
};

template <std::int32_t N>
using ArgsOf = Args<typename vel::bridge::Fn<N>::Args>;

// The bytes of function N's arguments, each a default value.
template <std::int32_t N>
BridgeWriter default_arguments() {
  BridgeWriter w;
  ArgsOf<N>::write(w, typename ArgsOf<N>::type{});
  return w;
}

}  // namespace vel::fuzz::bridge_args
