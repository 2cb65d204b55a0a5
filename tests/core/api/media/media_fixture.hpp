// The media and call tests: a wall clock that the tests move.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/client/runtime.hpp"
#include "tests/core/api/api_fixture.hpp"

namespace vel::api::test {

// The wall clock of the client's session rules (message times, the
// call-signal window), set by the test. It lives for the whole process, so a
// pump that read it just before the test put the system clock back still
// finds it.
class TestClock : public client::Clock {
 public:
  [[nodiscard]] std::int64_t wall_ms() const override { return now_.load(); }
  void set(std::int64_t ms) { now_.store(ms); }

  static TestClock& installed() {
    static TestClock clock;
    client::set_clock_for_testing(&clock);
    return clock;
  }

 private:
  std::atomic<std::int64_t> now_{0};
};

class MediaTest : public ApiTest {
 protected:
  void TearDown() override { client::set_clock_for_testing(nullptr); }
};

}  // namespace vel::api::test
