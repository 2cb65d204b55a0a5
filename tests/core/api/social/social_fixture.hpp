// The social calls' tests: people with their own event streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/api/moments.hpp"
#include "core/api/profiles.hpp"
#include "core/api/social.hpp"
#include "tests/core/api/api_fixture.hpp"

namespace vel::api::test {

struct Person {
  App app;
  std::shared_ptr<CollectingSink> sink;
  std::int64_t id = 0;
};

class SocialApi : public ApiTest {
 protected:
  // A registered user whose event stream is open.
  Person person(const std::string& handle) {
    Person p;
    p.app = register_user(handle);
    if (!p.app)
      throw std::runtime_error("no session for " + handle);
    p.sink = listen(p.app);
    p.id = p.app->user_id();
    return p;
  }

  // A request then its acceptance: the two are friends.
  void befriend(const Person& a, const Person& b) {
    ok(run(api::add_friend(a.app, b.id)));
    ok(run(api::add_friend(b.app, a.id)));
  }

  // Waits until the sink holds at least `count` events of type T.
  template <class T>
  static bool wait_count(const Person& p, std::size_t count) {
    return p.sink->wait([count](const std::vector<session::UiEvent>& events) {
      std::size_t n = 0;
      for (const session::UiEvent& e : events)
        n += std::holds_alternative<T>(e) ? 1 : 0;
      return n >= count;
    });
  }
};

}  // namespace vel::api::test
