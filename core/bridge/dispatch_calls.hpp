// The calls behind the two dispatchers (dispatch.cpp), shared by the files
// that instantiate them: argument decoding, the executors of each call class
// and the encoding of results. Each function's executors are instantiated in
// the file of its area (dispatch_<area>.cpp) and nowhere else, so no one
// compile holds all of them; the dispatchers' tables take their addresses
// from the areas' fill functions.
#pragma once

#include <cxxabi.h>

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

#include "core/bridge/bodies.hpp"
#include "core/bridge/dispatch.hpp"
#include "core/bridge/event_sink.hpp"
#include "core/bridge/handle_pool.hpp"
#include "core/bridge/layout.hpp"
#include "core/bridge/runtime.hpp"
#include "core/bridge/table.hpp"

namespace vel::bridge::dispatch_detail {

// ----------------------------------------------------- argument decoding

// The C++ value a call holds for one argument.
template <class Tag>
struct Arg {
  using type = typename layout::Wire<Tag>::cpp;
  static type read(BridgeReader& r) { return layout::decode<Tag>(r); }
};
template <>
struct Arg<layout::App> {
  using type = AppHandle;
  static AppHandle read(BridgeReader& r) { return decode_app_handle(r.read_u64()); }
};
template <>
struct Arg<layout::Sink> {
  using type = std::shared_ptr<session::EventSink>;
  static type read(BridgeReader& r) {
    return std::make_shared<BridgeEventSink>(parse_sink_port(r.read_string()));
  }
};

template <class List>
struct ArgTuple;
template <class... T>
struct ArgTuple<TypeList<T...>> {
  using type = std::tuple<typename Arg<T>::type...>;
  // Braced: the arguments are read strictly in order. When one fails, those
  // already read go (a handle gives its reference back).
  static type read([[maybe_unused]] BridgeReader& r) { return type{Arg<T>::read(r)...}; }
};

template <std::int32_t N>
using ArgsOf = typename ArgTuple<typename Fn<N>::Args>::type;

// The end of decoding: the arguments must end exactly at the declared
// length. Reads are bounded by the capacity only, so a declared length that
// is negative, above the capacity or short of the arguments all end here.
void finish_arguments(const BridgeReader& reader, std::int32_t declared);

// Reads the arguments, requires the buffer to be used up, frees it.
template <std::int32_t N>
ArgsOf<N> decode_arguments(ArgumentBuffer& buffer) {
  BridgeReader reader(buffer.bytes());
  auto args = ArgTuple<typename Fn<N>::Args>::read(reader);
  finish_arguments(reader, buffer.length());
  buffer.free_now();
  return args;
}

// What a body receives for each held argument.
inline AppPtr body_arg(AppHandle& handle) {
  return handle.app();
}
template <class T>
T&& body_arg(T& value) {
  return std::move(value);
}

template <class Args>
void give_back_handle(Args& args) {
  if constexpr (std::tuple_size_v<Args> != 0) {
    if constexpr (std::is_same_v<std::tuple_element_t<0, Args>, AppHandle>) {
      auto& handle = std::get<0>(args);
      if (!handle.release())
        throw CallPanic("unknown object handle " + std::to_string(handle.id()) +
                        " when the call gave its reference back");
    }
  }
}

// ------------------------------------------------------------ results

template <class Tag>
struct ResultOf {
  using type = typename layout::Wire<Tag>::cpp;
};
template <>
struct ResultOf<layout::Unit> {
  using type = Done;
};
template <>
struct ResultOf<layout::NewApp> {
  using type = AppPtr;
};
template <>
struct ResultOf<layout::RestoredApp> {
  using type = AppPtr;
};
template <std::int32_t N>
using ResultCpp = typename ResultOf<typename Fn<N>::Result>::type;

struct Encoded {
  BridgeWriter reply;
  // A new core object entered for this reply: taken out again when the reply
  // never reaches the UI, which then cannot give it back.
  std::optional<std::uint64_t> new_handle;
};

template <class Tag, class V>
Encoded encode_value(V&& value) {
  Encoded out;
  out.reply.write_u8(static_cast<std::uint8_t>(ReplyAction::Ok));
  if constexpr (std::is_same_v<Tag, layout::Unit>) {
    // The action byte alone.
  } else if constexpr (std::is_same_v<Tag, layout::NewApp> ||
                       std::is_same_v<Tag, layout::RestoredApp>) {
    const bool cache_lost = value->cache_lost();
    const std::uint64_t id = app_pool().add(std::forward<V>(value));
    out.new_handle = id;
    out.reply.write_u64(id);
    out.reply.write_i32(kAppSizeHint);
    // After the handle, so that a reader of a plain new object reads it alike.
    if constexpr (std::is_same_v<Tag, layout::RestoredApp>)
      out.reply.write_bool(cache_lost);
  } else {
    layout::encode<Tag>(out.reply, value);
  }
  return out;
}

template <class Tag, class V>
Encoded encode_outcome(vel::Result<V> outcome) {
  if (!outcome)
    return Encoded{encode_error_reply(outcome.error()), std::nullopt};
  return encode_value<Tag>(std::move(outcome).value());
}

// Posts a reply; a new core object whose reply never reaches the UI is
// taken out of the pool again.
void post_encoded(ReplyPort port, Encoded encoded);

// ------------------------------------------------------------ executors

// The task of one asynchronous call on the bridge's runtime: runs the body,
// gives the call's handle reference back and encodes the one reply. It never
// posts the reply itself (see post_from_plain_frame).
template <std::int32_t N>
Task<Encoded> call_task(ArgsOf<N> args) {
  using R = ResultCpp<N>;
  vel::Result<R> outcome =
      co_await std::apply([](auto&... held) { return Body<N>::run(body_arg(held)...); }, args);
  give_back_handle(args);
  co_return encode_outcome<typename Fn<N>::Result>(std::move(outcome));
}

// Posts the reply of a finished call task (or its panic reply, when an
// exception ended it) from a handler of its own on the runtime, never from a
// coroutine frame. A host may end the posting thread inside its post function
// (pthread_exit raises the forced unwinding); a coroutine frame's implicit
// catch-all would stop that unwinding and end the process, while the plain
// frames of a posted handler and the runtime's loop let it through. The
// spawn's completion handler cannot post directly: co_spawn runs it inside
// its own coroutine frame when it finishes on the same executor.
void post_call_reply(ReplyPort port, std::exception_ptr panic, Encoded encoded);

template <class Executor>
auto post_from_plain_frame(ReplyPort port, Executor executor) {
  return [port, executor](std::exception_ptr panic, Encoded encoded) mutable {
    asio::post(executor, [port, panic, encoded = std::move(encoded)]() mutable {
      post_call_reply(port, panic, std::move(encoded));
    });
  };
}

template <std::int32_t N>
VEL_LETS_FORCED_UNWIND_THROUGH void run_pool_job(ReplyPort port, ArgsOf<N>& args) {
  std::exception_ptr panic;
  try {
    auto value = std::apply([](auto&... held) { return Body<N>::run(body_arg(held)...); }, args);
    post_encoded(port, encode_value<typename Fn<N>::Result>(std::move(value)));
  } catch (abi::__forced_unwind&) {
    throw;  // the post function ends this thread: never swallowed
  } catch (...) {
    panic = std::current_exception();
  }
  // Posted outside the handler: a post function that ends the thread must
  // not unwind it while another exception is being handled (that aborts).
  if (panic)
    deliver_panic(port, panic);
}

template <std::int32_t N>
void execute_async(ReplyPort port, ArgumentBuffer& buffer) {
  auto args = decode_arguments<N>(buffer);
  BridgeHandler& handler = bridge_handler();
  if constexpr (Fn<N>::info.call_class == CallClass::Pool) {
    asio::post(handler.thread_pool,
               [port, args = std::move(args)]() mutable { run_pool_job<N>(port, args); });
  } else {
    auto executor = handler.async_runtime.executor();
    asio::co_spawn(executor, call_task<N>(std::move(args)), post_from_plain_frame(port, executor));
  }
}

template <std::int32_t N>
BridgeWriter execute_sync(ArgumentBuffer& buffer) {
  auto args = decode_arguments<N>(buffer);
  if constexpr (Fn<N>::info.takes_handle) {
    if (on_async_runtime_thread())
      throw CallPanic(std::string(Fn<N>::info.name) +
                      " is synchronous and cannot run on a thread of an asynchronous runtime");
  }
  auto value = std::apply([](auto&... held) { return Body<N>::run(body_arg(held)...); }, args);
  give_back_handle(args);
  return encode_value<typename Fn<N>::Result>(std::move(value)).reply;
}

// ------------------------------------------------------ dispatch tables

using AsyncEntry = void (*)(ReplyPort, ArgumentBuffer&);
using SyncEntry = BridgeWriter (*)(ArgumentBuffer&);

template <std::int32_t N>
constexpr AsyncEntry async_entry() {
  if constexpr (Fn<N>::info.call_class == CallClass::Sync)
    return nullptr;
  else
    return &execute_async<N>;
}

template <std::int32_t N>
constexpr SyncEntry sync_entry() {
  if constexpr (Fn<N>::info.call_class == CallClass::Sync)
    return &execute_sync<N>;
  else
    return nullptr;
}

struct EntryTables {
  std::array<AsyncEntry, kFunctionCount + 1> async{};
  std::array<SyncEntry, kFunctionCount + 1> sync{};
};

// ---------------------------------------------------------------- areas

// The files that instantiate the executors, each for the functions of its
// area. A function not named below belongs to the rest.
enum class Area : std::uint8_t { Messages, Community, Social, Moderation, Rest };

namespace area_detail {
namespace n = fn_numbers;
// Messages and direct messages, the local cache, files, media, voice, calls.
inline constexpr std::int32_t kMessages[] = {n::MessengerApp_send_channel,
                                             n::MessengerApp_history,
                                             n::MessengerApp_pins,
                                             n::MessengerApp_pin,
                                             n::MessengerApp_delete_message,
                                             n::MessengerApp_typing,
                                             n::MessengerApp_send_dm,
                                             n::MessengerApp_sync_dms,
                                             n::MessengerApp_clear_dm,
                                             n::MessengerApp_upload_file,
                                             n::MessengerApp_upload_file_tracked,
                                             n::MessengerApp_download_file,
                                             n::MessengerApp_upload_media,
                                             n::MessengerApp_media,
                                             n::MessengerApp_link_preview,
                                             n::MessengerApp_send_call_signal,
                                             n::MessengerApp_voice_join,
                                             n::MessengerApp_voice_leave,
                                             n::MessengerApp_voice_rooms,
                                             n::MessengerApp_ice_servers,
                                             n::MessengerApp_cached_messages,
                                             n::MessengerApp_clear_channel,
                                             n::MessengerApp_dm_history,
                                             n::MessengerApp_dm_threads,
                                             n::MessengerApp_open_dm,
                                             n::MessengerApp_prune_cached};
// Servers, channels, roles and members.
inline constexpr std::int32_t kCommunity[] = {
    n::MessengerApp_servers,           n::MessengerApp_create_server,
    n::MessengerApp_update_server,     n::MessengerApp_delete_server,
    n::MessengerApp_leave_server,      n::MessengerApp_set_server_profile,
    n::MessengerApp_create_channel,    n::MessengerApp_create_voice_channel,
    n::MessengerApp_update_channel,    n::MessengerApp_delete_channel,
    n::MessengerApp_reorder_channels,  n::MessengerApp_set_history_visible,
    n::MessengerApp_set_slow_mode,     n::MessengerApp_channel_settings,
    n::MessengerApp_channel_overrides, n::MessengerApp_set_channel_override,
    n::MessengerApp_create_role,       n::MessengerApp_update_role,
    n::MessengerApp_delete_role,       n::MessengerApp_set_member_roles,
    n::MessengerApp_members,           n::MessengerApp_add_member,
    n::MessengerApp_add_member_id,     n::MessengerApp_remove_member};
// Friends, blocks, privacy, profiles, presence, activity, moments, groups.
inline constexpr std::int32_t kSocial[] = {
    n::MessengerApp_friends,       n::MessengerApp_add_friend,
    n::MessengerApp_remove_friend, n::MessengerApp_block,
    n::MessengerApp_unblock,       n::MessengerApp_blocks,
    n::MessengerApp_privacy,       n::MessengerApp_set_privacy,
    n::MessengerApp_find_user,     n::MessengerApp_profile,
    n::MessengerApp_set_profile,   n::MessengerApp_statuses,
    n::MessengerApp_activities,    n::MessengerApp_set_activity,
    n::MessengerApp_moments,       n::MessengerApp_my_moments_channel,
    n::MessengerApp_create_group,  n::MessengerApp_add_to_group};
// Moderation, invites, the directory, emojis, webhooks, bots, the
// leaderboard and site administration.
inline constexpr std::int32_t kModeration[] = {
    n::MessengerApp_kick,           n::MessengerApp_ban,
    n::MessengerApp_unban,          n::MessengerApp_bans,
    n::MessengerApp_timeout_member, n::MessengerApp_audit_log,
    n::MessengerApp_create_invite,  n::MessengerApp_create_limited_invite,
    n::MessengerApp_invites,        n::MessengerApp_delete_invite,
    n::MessengerApp_join_invite,    n::MessengerApp_join_public,
    n::MessengerApp_set_listing,    n::MessengerApp_directory,
    n::MessengerApp_emojis,         n::MessengerApp_add_emoji,
    n::MessengerApp_delete_emoji,   n::MessengerApp_webhooks,
    n::MessengerApp_create_webhook, n::MessengerApp_delete_webhook,
    n::MessengerApp_create_bot,     n::MessengerApp_delete_bot,
    n::MessengerApp_leaderboard,    n::MessengerApp_admin_check,
    n::MessengerApp_admin_overview, n::MessengerApp_admin_users,
    n::MessengerApp_admin_servers,  n::MessengerApp_admin_ban,
    n::MessengerApp_admin_unban};

template <std::size_t K>
constexpr bool listed(const std::int32_t (&numbers)[K], std::int32_t number) {
  for (const std::int32_t m : numbers)
    if (m == number)
      return true;
  return false;
}
}  // namespace area_detail

// The area of function `number`: exactly one for each.
constexpr Area area_of(std::int32_t number) {
  if (area_detail::listed(area_detail::kMessages, number))
    return Area::Messages;
  if (area_detail::listed(area_detail::kCommunity, number))
    return Area::Community;
  if (area_detail::listed(area_detail::kSocial, number))
    return Area::Social;
  if (area_detail::listed(area_detail::kModeration, number))
    return Area::Moderation;
  return Area::Rest;
}

// Enters the executors of the functions of area A, and only those, into
// the tables: each dispatch_<area>.cpp calls this once for its own area.
template <Area A>
void fill_area(EntryTables& tables) {
  [&tables]<std::int32_t... I>(std::integer_sequence<std::int32_t, I...>) {
    (
        [&tables] {
          constexpr std::int32_t number = I + 1;
          if constexpr (area_of(number) == A) {
            tables.async[number] = async_entry<number>();
            tables.sync[number] = sync_entry<number>();
          }
        }(),
        ...);
  }
  (std::make_integer_sequence<std::int32_t, kFunctionCount>{});
}

void fill_messages(EntryTables& tables);
void fill_community(EntryTables& tables);
void fill_social(EntryTables& tables);
void fill_moderation(EntryTables& tables);
void fill_rest(EntryTables& tables);

}  // namespace vel::bridge::dispatch_detail
