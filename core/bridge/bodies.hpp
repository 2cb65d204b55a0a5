// What each function of the table runs. Body<N> binds function N to its
// operation in the layers below; every function of the table has one, and a
// function without one does not compile.
//
// The shapes, by class (argument types follow the definition, the handle
// arriving as the object's shared pointer):
//   Async, Stream  static Task<vel::Result<R>> run(args...)
//                  the per-call task awaits it on the bridge's runtime; a
//                  body that belongs on core_runtime goes there through
//                  on_core (spawn_on_core_runtime)
//   Sync           static R run(args...) on the calling thread
//   Pool           static R run(args...) on a thread-pool worker
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/bridge/handle_pool.hpp"
#include "core/bridge/reply.hpp"
#include "core/bridge/runtime.hpp"
#include "core/bridge/table.hpp"
#include "core/client/client_error.hpp"
#include "core/crypto/pin.hpp"
#include "core/detect/records.hpp"
#include "core/session/messenger_app.hpp"
#include "core/session/push.hpp"
#include "core/session/queries.hpp"

namespace vel::bridge {

using client::Done;
using session::Bytes;

template <std::int32_t N>
struct Body;

// The base of every binding.
struct Bound {};

namespace body_detail {

template <class T>
Task<vel::Result<T>> from_client(Task<client::ClientResult<T>> task) {
  auto result = co_await std::move(task);
  if (!result)
    co_return std::move(result).error().to_error();
  co_return std::move(result).value();
}

}  // namespace body_detail

// Runs a session or api operation as its own task on core_runtime.
template <class T>
Task<vel::Result<T>> on_core(Task<client::ClientResult<T>> task) {
  return spawn_on_core_runtime(body_detail::from_client(std::move(task)));
}
template <class T>
Task<vel::Result<T>> on_core(Task<vel::Result<T>> task) {
  return spawn_on_core_runtime(std::move(task));
}

// Binds a function to an API call that takes the session first: the decoded
// arguments are moved into the call, which runs as its own task on
// core_runtime. The call's parameter and result types must match the
// function's definition, or the binding does not compile.
template <auto Call>
struct ApiCall : Bound {
  template <class... A>
  static auto run(AppPtr app, A&&... args) {
    return on_core(Call(std::move(app), std::forward<A>(args)...));
  }
};

namespace n = fn_numbers;

// ------------------------------------------------------ session: async

template <>
struct Body<n::MessengerApp_create_backup> : Bound {
  static Task<vel::Result<std::string>> run(AppPtr app) { return on_core(app->create_backup()); }
};
template <>
struct Body<n::MessengerApp_delete_backup> : Bound {
  static Task<vel::Result<Done>> run(AppPtr app) { return on_core(app->delete_backup()); }
};
template <>
struct Body<n::MessengerApp_has_backup> : Bound {
  static Task<vel::Result<bool>> run(AppPtr app) { return on_core(app->has_backup()); }
};
template <>
struct Body<n::MessengerApp_keys_current> : Bound {
  static Task<vel::Result<bool>> run(AppPtr app) { return on_core(app->keys_current()); }
};
template <>
struct Body<n::MessengerApp_reconnect> : Bound {
  static Task<vel::Result<Done>> run(AppPtr app, std::string url) {
    return on_core(app->reconnect(std::move(url)));
  }
};
template <>
struct Body<n::MessengerApp_register> : Bound {
  static Task<vel::Result<AppPtr>> run(std::string server_url, std::string handle) {
    return on_core(
        session::MessengerApp::register_account(std::move(server_url), std::move(handle)));
  }
};
template <>
struct Body<n::MessengerApp_register_push> : Bound {
  static Task<vel::Result<Done>> run(AppPtr app, std::string endpoint, std::string p256dh,
                                     std::string auth, std::vector<std::int64_t> muted_channels,
                                     std::vector<std::int64_t> muted_servers) {
    return on_core(app->register_push(std::move(endpoint), std::move(p256dh), std::move(auth),
                                      std::move(muted_channels), std::move(muted_servers)));
  }
};
template <>
struct Body<n::MessengerApp_register_push_topic> : Bound {
  static Task<vel::Result<Done>> run(AppPtr app, std::string endpoint, std::string key,
                                     std::vector<std::int64_t> muted_channels,
                                     std::vector<std::int64_t> muted_servers) {
    return on_core(app->register_push_topic(std::move(endpoint), std::move(key),
                                            std::move(muted_channels), std::move(muted_servers)));
  }
};
template <>
struct Body<n::MessengerApp_reset_keys> : Bound {
  static Task<vel::Result<Done>> run(AppPtr app) { return on_core(app->reset_keys()); }
};
template <>
struct Body<n::MessengerApp_restore> : Bound {
  static Task<vel::Result<AppPtr>> run(std::string server_url, Bytes blob, Bytes storage_key) {
    return on_core(session::MessengerApp::restore(std::move(server_url), std::move(blob),
                                                  std::move(storage_key)));
  }
};
template <>
struct Body<n::MessengerApp_restore_keys> : Bound {
  static Task<vel::Result<Done>> run(AppPtr app, std::string recovery_code) {
    return on_core(app->restore_keys(std::move(recovery_code)));
  }
};
// Sealing runs inside the call's own task, not on core_runtime.
template <>
struct Body<n::MessengerApp_save> : Bound {
  static Task<vel::Result<Bytes>> run(AppPtr app, Bytes storage_key) {
    return app->save(std::move(storage_key));
  }
};
template <>
struct Body<n::MessengerApp_saved> : Bound {
  static Task<vel::Result<Done>> run(AppPtr app) { return on_core(app->saved()); }
};
template <>
struct Body<n::MessengerApp_sign_in_ov> : Bound {
  static Task<vel::Result<AppPtr>> run(std::string server_url, std::string code,
                                       std::string verifier, std::string redirect) {
    return on_core(session::MessengerApp::sign_in_ov(std::move(server_url), std::move(code),
                                                     std::move(verifier), std::move(redirect)));
  }
};
template <>
struct Body<n::MessengerApp_unregister_push> : Bound {
  static Task<vel::Result<Done>> run(AppPtr app, std::string endpoint) {
    return on_core(app->unregister_push(std::move(endpoint)));
  }
};
template <>
struct Body<n::auth_config> : Bound {
  static Task<vel::Result<session::UiAuthConfig>> run(std::string server_url) {
    return on_core(session::MessengerApp::auth_config(std::move(server_url)));
  }
};
template <>
struct Body<n::begin_sign_in> : Bound {
  static Task<vel::Result<session::UiSignInRequest>> run(std::string server_url,
                                                         std::string redirect) {
    return on_core(
        session::MessengerApp::begin_sign_in(std::move(server_url), std::move(redirect)));
  }
};

// The stream: the sink replaces the object's earlier one and a pump starts;
// the call answers once that is done.
Task<vel::Result<Done>> start_events(AppPtr app, std::shared_ptr<session::EventSink> sink);
template <>
struct Body<n::MessengerApp_events> : Bound {
  static Task<vel::Result<Done>> run(AppPtr app, std::shared_ptr<session::EventSink> sink) {
    return start_events(std::move(app), std::move(sink));
  }
};

// ------------------------------------------------------- session: sync

template <>
struct Body<n::MessengerApp_cached_messages> : Bound {
  static std::vector<session::UiMessage> run(const AppPtr& app, std::int64_t channel) {
    return app->cached_messages(channel);
  }
};
template <>
struct Body<n::MessengerApp_clear_channel> : Bound {
  static Done run(const AppPtr& app, std::int64_t channel, std::int64_t up_to) {
    app->clear_channel(channel, up_to);
    return {};
  }
};
template <>
struct Body<n::MessengerApp_dm_history> : Bound {
  static std::vector<session::UiDm> run(const AppPtr& app, std::int64_t peer) {
    return app->dm_history(peer);
  }
};
template <>
struct Body<n::MessengerApp_dm_threads> : Bound {
  static std::vector<session::UiDmThread> run(const AppPtr& app) { return app->dm_threads(); }
};
template <>
struct Body<n::MessengerApp_handle> : Bound {
  static std::string run(const AppPtr& app) { return app->handle(); }
};
template <>
struct Body<n::MessengerApp_is_connected> : Bound {
  static bool run(const AppPtr& app) { return app->is_connected(); }
};
template <>
struct Body<n::MessengerApp_merge_cache> : Bound {
  static Done run(const AppPtr& app, const AppPtr& from) {
    app->merge_cache(*from);
    return {};
  }
};
template <>
struct Body<n::MessengerApp_open_dm> : Bound {
  static Done run(const AppPtr& app, std::int64_t peer) {
    app->open_dm(peer);
    return {};
  }
};
template <>
struct Body<n::MessengerApp_prune_cached> : Bound {
  static Done run(const AppPtr& app, std::int64_t channel, std::int64_t from,
                  std::vector<std::int64_t> keep) {
    app->prune_cached(channel, from, keep);
    return {};
  }
};
template <>
struct Body<n::MessengerApp_user_id> : Bound {
  static std::int64_t run(const AppPtr& app) { return app->user_id(); }
};
template <>
struct Body<n::open_push> : Bound {
  static std::optional<std::string> run(std::string key, std::string message) {
    return session::open_push(key, message);
  }
};
template <>
struct Body<n::permission_list> : Bound {
  static std::vector<session::UiPermission> run() { return session::permission_list(); }
};

// ------------------------------------------------------------ detection

// The scan runs as a blocking job off the runtime's workers; a job that
// fails gives the answer with neither game nor media.
Task<vel::Result<detect::UiDetectedAll>> detect_activity_body(
    std::vector<detect::UiCustomGame> custom, std::vector<std::string> hidden);
template <>
struct Body<n::detect_activity> : Bound {
  static Task<vel::Result<detect::UiDetectedAll>> run(std::vector<detect::UiCustomGame> custom,
                                                      std::vector<std::string> hidden) {
    return detect_activity_body(std::move(custom), std::move(hidden));
  }
};

// ----------------------------------------------------------------- pool

template <>
struct Body<n::hash_pin> : Bound {
  static std::string run(std::string pin, std::string salt) { return crypto::hash_pin(pin, salt); }
};
// The bridge's start-up: stack traces on for the rest of the process.
template <>
struct Body<n::init_app> : Bound {
  static Done run() {
    set_stack_traces(true);
    return {};
  }
};

}  // namespace vel::bridge

// The calls of the API layer, one line each.
#include "core/bridge/bodies_api.hpp"
