// The special members of ServerMsg, compiled here once rather than in every
// file that builds, copies or compares one (apart from its codec, which has
// its own file: each alone is a large compile).

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/wire/server_msg.hpp"

namespace vel::wire {

static_assert(std::is_nothrow_default_constructible_v<ServerMsgVariant>);
static_assert(std::is_nothrow_move_constructible_v<ServerMsgVariant>);
static_assert(std::is_nothrow_move_assignable_v<ServerMsgVariant>);

// The special members of the enum, compiled here once.
ServerMsg::ServerMsg() noexcept = default;
ServerMsg::ServerMsg(const ServerMsg& other) = default;
ServerMsg::ServerMsg(ServerMsg&& other) noexcept = default;
ServerMsg& ServerMsg::operator=(const ServerMsg& other) = default;
ServerMsg& ServerMsg::operator=(ServerMsg&& other) noexcept = default;
ServerMsg::~ServerMsg() = default;

bool ServerMsg::operator==(const ServerMsg& other) const {
  return static_cast<const ServerMsgVariant&>(*this) == static_cast<const ServerMsgVariant&>(other);
}

template <class A>
ServerMsg ServerMsg::make(void* alternative) {
  return ServerMsg(std::in_place_type<A>, std::move(*static_cast<A*>(alternative)));
}

ServerMsg ServerMsg::from_alternative(std::size_t index, void* alternative) {
  static constexpr auto kMake = []<class... A>(std::type_identity<std::variant<A...>>) {
    return std::array<ServerMsg (*)(void*), sizeof...(A)>{&make<A>...};
  }(std::type_identity<variant_type>{});
  return kMake[index](alternative);
}

}  // namespace vel::wire
