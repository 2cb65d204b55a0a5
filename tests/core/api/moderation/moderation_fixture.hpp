// The moderation and administration calls' tests: a community owned by one
// user with members, on the test's own server.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/api/admin.hpp"
#include "core/api/integrations.hpp"
#include "core/api/invites.hpp"
#include "core/api/leaderboard.hpp"
#include "core/api/moderation.hpp"
#include "tests/core/api/api_fixture.hpp"

namespace vel::api::test {

class ModerationApi : public ApiTest {
 protected:
  // The ids of the users in `list`, in order.
  template <class T>
  static std::vector<std::int64_t> users_of(const std::vector<T>& list) {
    std::vector<std::int64_t> out;
    for (const T& item : list)
      out.push_back(item.user);
    return out;
  }

  // The actions of audit entries, in order.
  static std::vector<std::string> actions(const std::vector<UiAuditEntry>& entries) {
    std::vector<std::string> out;
    for (const UiAuditEntry& e : entries)
      out.push_back(e.action);
    return out;
  }

  static bool contains(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
  }
};

}  // namespace vel::api::test
