// The special members of ClientMsg, compiled here once rather than in every
// file that builds, copies or compares one (apart from its codec, which has
// its own file: each alone is a large compile).

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/wire/client_msg.hpp"

namespace vel::wire {

static_assert(std::is_nothrow_default_constructible_v<ClientMsgVariant>);
static_assert(std::is_nothrow_move_constructible_v<ClientMsgVariant>);
static_assert(std::is_nothrow_move_assignable_v<ClientMsgVariant>);

// The special members of the enum, compiled here once.
ClientMsg::ClientMsg() noexcept = default;
ClientMsg::ClientMsg(const ClientMsg& other) = default;
ClientMsg::ClientMsg(ClientMsg&& other) noexcept = default;
ClientMsg& ClientMsg::operator=(const ClientMsg& other) = default;
ClientMsg& ClientMsg::operator=(ClientMsg&& other) noexcept = default;
ClientMsg::~ClientMsg() = default;

bool ClientMsg::operator==(const ClientMsg& other) const {
  return static_cast<const ClientMsgVariant&>(*this) == static_cast<const ClientMsgVariant&>(other);
}

template <class A>
ClientMsg ClientMsg::make(void* alternative) {
  return ClientMsg(std::in_place_type<A>, std::move(*static_cast<A*>(alternative)));
}

ClientMsg ClientMsg::from_alternative(std::size_t index, void* alternative) {
  static constexpr auto kMake = []<class... A>(std::type_identity<std::variant<A...>>) {
    return std::array<ClientMsg (*)(void*), sizeof...(A)>{&make<A>...};
  }(std::type_identity<variant_type>{});
  return kMake[index](alternative);
}

}  // namespace vel::wire
