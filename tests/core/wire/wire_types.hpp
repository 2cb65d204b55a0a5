// Every wire type with a schema, as type lists for tests that run over all of
// them: the records, the unit-only enums and the enums with data (whose
// variants are reached through their std::variant alternatives).
#pragma once

#include <cstddef>
#include <variant>

#include "core/wire/client_msg.hpp"
#include "core/wire/frame.hpp"
#include "core/wire/records.hpp"
#include "core/wire/server_msg.hpp"

namespace vel::wire::test {

template <class... T>
struct TypeList {
  static constexpr std::size_t size = sizeof...(T);
};

// Calls f(std::type_identity<T>{}) for every T of the list, in order.
template <class... T, class F>
void for_each_type(TypeList<T...>, F&& f) {
  (f(std::type_identity<T>{}), ...);
}

// The alternatives of an enum with data, as a type list.
template <class V>
struct AlternativesOf;
template <class... A>
struct AlternativesOf<std::variant<A...>> {
  using type = TypeList<A...>;
};
// A named enum (ClientMsg, ServerMsg) has the alternatives of its variant.
template <class V>
requires requires {
  typename V::variant_type;
}
struct AlternativesOf<V> : AlternativesOf<typename V::variant_type> {};
template <class V>
using alternatives_t = typename AlternativesOf<V>::type;

using UnitEnums = TypeList<ActivityKind, Audience, FriendState, ChannelKind, Status, Presence>;

using Records = TypeList<
    // frames
    ServerFrame, ClientFrame,
    // local message cache
    LocalStore, CachedMessage, DmEntry,
    // keys and ciphertexts
    PublicIdentity, OneTimeKey, OlmCiphertext, WrappedKey, ChannelCiphertext,
    // message history
    StoredMessage, StoredDm, DmThreadSummary,
    // voice
    VoiceMember, VoiceRoom, IceServer,
    // servers, roles, channels
    ServerSummary, RoleInfo, ChannelSummary, ChannelOverride,
    // members and moderation
    MemberInfo, Member, InviteInfo, BanInfo, XpEntry,
    // audit, integrations, directory, media
    AuditEntry, WebhookInfo, DirectoryEntry, EmojiInfo, LinkPreview,
    // site administration
    AdminOverview, AdminNode, AdminHour, AdminUser, AdminServer,
    // profile and social
    Profile, ProfileOverride, Activity, Privacy, FriendInfo, BlockedUser, MomentsInfo>;

using DataEnums = TypeList<ServerMsg, ClientMsg, AdminReply, AdminRequest>;

}  // namespace vel::wire::test
