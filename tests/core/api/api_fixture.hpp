// What every test of the API calls shares: real sessions registered through
// the core against an in-process development server over loopback (the
// session tests' fixture), a community with a keyed text channel, and the
// requests the server received.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tests/core/session/e2e/e2e_fixture.hpp"

namespace vel::api::test {

using session::e2e::App;
using session::e2e::CollectingSink;
using session::e2e::kWait;
using session::e2e::run;
namespace cm = wire::client_msg;
namespace sm = wire::server_msg;
namespace ui = session::ui;

// The value of a call that must succeed; its error text otherwise ends the test.
template <class T, class E>
T ok(vel::Result<T, E> result) {
  if (!result)
    throw std::runtime_error("call failed: " + result.error().text());
  return std::move(result).value();
}

// A call's error text, or "(success)".
template <class T>
std::string error_text(const vel::Result<T>& result) {
  return result ? std::string("(success)") : result.error().text();
}

class ApiTest : public session::e2e::SessionE2e {
 protected:
  struct Room {
    std::int64_t server = 0;
    std::int64_t channel = 0;
    std::string invite;
  };

  // A text channel for everyone in a new server of `owner`, joined by
  // `members`, with the key of its first epoch made by the owner and shared
  // with every member.
  Room room(const App& owner, const std::vector<App>& members, bool history_visible = true);

  void join(const Room& r, const App& member);

  // The requests of kind R that the server received, from `user` when given,
  // in order.
  template <class R>
  std::vector<R> requests(std::optional<std::int64_t> user = std::nullopt) const {
    std::vector<R> out;
    for (const auto& frame : server_.frames()) {
      if (user && frame.user != *user)
        continue;
      if (const R* r = std::get_if<R>(&frame.msg()))
        out.push_back(*r);
    }
    return out;
  }

  // The kinds of the requests that `user` sent, in order.
  std::vector<std::string> kinds_from(std::int64_t user) const;
};

}  // namespace vel::api::test
