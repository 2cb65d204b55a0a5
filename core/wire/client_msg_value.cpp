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

// The first alternative's members are all texts, which default-initialise
// empty: it is made that way rather than value-initialised, which would first
// clear the whole of the enum's storage (the largest alternative's room) that
// a decoder overwrites at once.
static_assert(
    std::is_same_v<std::variant_alternative_t<0, ClientMsgVariant>, client_msg::Register>);
static_assert(std::is_same_v<decltype(client_msg::Register::handle), std::string> &&
              sizeof(client_msg::Register) == sizeof(std::string) + sizeof(PublicIdentity) &&
              sizeof(PublicIdentity) == 4 * sizeof(std::string));

// The special members of the enum, compiled here once.
ClientMsg::ClientMsg() noexcept : variant_type(std::in_place_index<0>, detail::DefaultInit{}) {}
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
