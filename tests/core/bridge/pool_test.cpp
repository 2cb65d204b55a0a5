// The handle pool's numbering and counts.
#include <memory>

#include <gtest/gtest.h>

#include "core/bridge/handle_pool.hpp"

namespace vel::bridge {
namespace {

using Pool = HandlePool<int>;

TEST(BridgeHandlePool, IdsStartAtOneAndWrapAfterTheLast) {
  Pool pool;
  EXPECT_EQ(pool.add(std::make_shared<int>(1)), 1U);
  EXPECT_EQ(pool.add(std::make_shared<int>(2)), 2U);
  pool.set_next_id_for_testing(Pool::kLastId);
  EXPECT_EQ(pool.add(std::make_shared<int>(3)), Pool::kLastId);
  // 1 and 2 are still live: numbering takes the next free id.
  EXPECT_EQ(pool.add(std::make_shared<int>(4)), 3U);
  EXPECT_TRUE(pool.release(1));
  pool.set_next_id_for_testing(Pool::kLastId);
  EXPECT_EQ(pool.add(std::make_shared<int>(5)), 1U);
  EXPECT_EQ(pool.size(), 4U);
}

TEST(BridgeHandlePool, CountsAndTheObjectsLife) {
  Pool pool;
  auto object = std::make_shared<int>(7);
  std::weak_ptr<int> watch = object;
  const auto id = pool.add(std::move(object));
  EXPECT_EQ(pool.count(id), 1);

  // A call holds a reference and a pointer of its own.
  ASSERT_TRUE(pool.retain(id));
  auto in_call = pool.find(id);
  ASSERT_TRUE(in_call.has_value());
  EXPECT_EQ(pool.count(id), 2);

  // The UI lets its handle go while the call runs: the entry stays.
  EXPECT_TRUE(pool.release(id));
  EXPECT_EQ(pool.count(id), 1);
  // The call ends: the entry goes, the object lives while the call's
  // pointer does.
  EXPECT_TRUE(pool.release(id));
  EXPECT_FALSE(pool.count(id).has_value());
  EXPECT_FALSE(watch.expired());
  in_call.reset();
  EXPECT_TRUE(watch.expired());

  // An id the pool does not hold is refused, never an abort.
  EXPECT_FALSE(pool.retain(id));
  EXPECT_FALSE(pool.release(id));
  EXPECT_FALSE(pool.find(id).has_value());
  EXPECT_FALSE(pool.find(0).has_value());
}

}  // namespace
}  // namespace vel::bridge
