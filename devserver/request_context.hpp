// What every area of the request handler shares: the server's state that
// outlives a request (the store, the clock, who is connected), the context of
// one request (its caller and what it sends back and to whom), and the base
// of the area handlers. Internal to the devserver's handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "devserver/caller.hpp"
#include "devserver/handler_internal.hpp"
#include "devserver/store.hpp"
#include "devserver/util.hpp"

namespace vel::devserver {

struct Areas;  // every area handler (handler_areas.hpp)

// What the areas share between requests.
struct HandlerState {
  explicit HandlerState(Store& s) : store(s) {}

  Store& store;
  // The clock of the times the server gives messages and of the expiry of
  // moments and invites (ms since the Unix epoch); the wall clock when empty.
  std::function<std::int64_t()> clock;
  std::map<std::int64_t, std::set<std::uint64_t>> connections;  // signed-in connections by user
  Areas* areas = nullptr;

  [[nodiscard]] std::int64_t now() const { return clock ? clock() : now_ms(); }
  [[nodiscard]] bool online(std::int64_t user) const {
    const auto it = connections.find(user);
    return it != connections.end() && !it->second.empty();
  }
};

// What one request builds up while it is handled: the reply comes from the
// area's handler, everything else is gathered here.
struct RequestContext {
  RequestContext(Caller& c, HandlerState& s) : caller(c), store(s.store), server(s) {}

  Caller& caller;
  Store& store;
  HandlerState& server;
  Outcome out;
  std::optional<std::int64_t> sign_in;  // applied to the caller once the transaction commits

  [[nodiscard]] std::int64_t me() const { return *caller.user; }
  void push(std::int64_t user, const Reply& msg) {
    out.pushes.push_back(Delivery{{user}, frame_of(std::nullopt, msg.msg)});
  }
  // One frame for every connection of each of these users.
  void push(std::vector<std::int64_t> users, const Reply& msg) {
    if (!users.empty())
      out.pushes.push_back(Delivery{std::move(users), frame_of(std::nullopt, msg.msg)});
  }
  void to_caller(const Reply& msg) { out.to_caller.push_back(frame_of(std::nullopt, msg.msg)); }
  // One frame for every member of the channel (or of the server) but `except`.
  void push_to_channel(std::int64_t channel, const Reply& msg, std::optional<std::int64_t> except);
  void push_to_server(std::int64_t server, const Reply& msg, std::optional<std::int64_t> except);
};

// The base of each area's handler: the shared state, and the other areas
// for the rules that cross them.
class AreaHandler {
 public:
  explicit AreaHandler(HandlerState& state) : state_(state), store_(state.store) {}
  AreaHandler(const AreaHandler&) = delete;
  AreaHandler& operator=(const AreaHandler&) = delete;

 protected:
  ~AreaHandler() = default;

  [[nodiscard]] std::int64_t now() const { return state_.now(); }
  [[nodiscard]] bool online(std::int64_t user) const { return state_.online(user); }
  [[nodiscard]] Areas& areas() const { return *state_.areas; }

  HandlerState& state_;
  Store& store_;
};

}  // namespace vel::devserver
