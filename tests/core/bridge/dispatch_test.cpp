// The exported interface, called in-process: malformed calls of every kind
// answer a panic reply (the process lives on, buffers and references are
// given back), the buffer services, the pool jobs and the synchronous calls
// that need no session, and the posting rules.
#include "core/bridge/dispatch.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/bridge/codec.hpp"
#include "core/bridge/content_hash.hpp"
#include "core/bridge/event_sink.hpp"
#include "core/bridge/handle_pool.hpp"
#include "core/bridge/layout.hpp"
#include "core/bridge/table.hpp"
#include "core/bridge/velcore.h"
#include "core/crypto/pin.hpp"
#include "core/session/queries.hpp"
#include "tests/core/bridge/bytes.hpp"
#include "tests/core/bridge/post_box.hpp"

namespace vel::bridge {
namespace {

using namespace testing;
namespace n = fn_numbers;

// A buffer from the core's allocator holding the bytes; `extra` more bytes
// of capacity than of data.
struct Call {
  std::uint8_t* data = nullptr;
  std::int32_t capacity = 0;
  std::int32_t length = 0;
};
Call make_call(const ByteVec& bytes, std::int32_t extra = 0) {
  Call c;
  c.capacity = static_cast<std::int32_t>(bytes.size()) + extra;
  c.length = static_cast<std::int32_t>(bytes.size());
  c.data = vbx_vel_vec_u8_new(c.capacity);
  if (!bytes.empty())
    std::memcpy(c.data, bytes.data(), bytes.size());
  return c;
}

class BridgeDispatch : public ::testing::Test {
 protected:
  void SetUp() override { store_tessel_post_cobject(&PostBox::post); }

  // Posts an asynchronous call and returns its one reply.
  ByteVec call_async(std::int32_t function, const Call& c) {
    const std::int64_t port = next_port_++;
    vbx_pde_ffi_dispatcher_primary(function, port, c.data, c.capacity, c.length);
    auto reply = PostBox::instance().next(port);
    EXPECT_TRUE(reply.has_value()) << "no reply for function " << function;
    return reply.value_or(ByteVec{});
  }
  ByteVec call_sync(std::int32_t function, const Call& c) {
    const VelSyncReply r = vbx_pde_ffi_dispatcher_sync(function, c.data, c.capacity, c.length);
    ByteVec out(r.ptr, r.ptr + r.len);
    vbx_free_wire_sync_vel2tessel_sse(r);
    return out;
  }

  std::int64_t next_port_ = 1000;
};

std::string panic_text(const ByteVec& reply) {
  if (reply.size() < 5 || reply[0] != 3)
    return "<not a panic reply>";
  return {reply.begin() + 5, reply.end()};
}

TEST_F(BridgeDispatch, ContentHash) {
  EXPECT_EQ(vbx_get_vel_content_hash(), -665982243);
  // Computed from the definition's text: a changed name or type changes it,
  // a change of layout does not.
  static_assert(fnv1a_without_white_space("A(I64, x)\n  A(Str, y)") ==
                fnv1a_without_white_space("A(I64,x)A(Str,y)"));
  static_assert(fnv1a_without_white_space("F(I64, level_cost)") !=
                fnv1a_without_white_space("F(I64, next_level_xp)"));
  static_assert(fnv1a_without_white_space("F(I64, a) F(U32, b)") !=
                fnv1a_without_white_space("F(U32, b) F(I64, a)"));
}

// Every malformed call answers a panic reply naming what was wrong; the body
// never runs, and the reference that the UI added for the call comes back,
// also when the call is refused before its arguments are read.
TEST_F(BridgeDispatch, MalformedCallsArePanicReplies) {
  // A pooled object that no body will ever reach: every case below fails
  // while decoding.
  const std::uint64_t id = app_pool().add(nullptr);
  const ByteVec handle = le64(static_cast<std::int64_t>(id));
  const ByteVec unknown = le64(987'654'321);

  struct Case {
    const char* what;
    std::int32_t function;
    bool sync;
    ByteVec bytes;
    const char* expected;
    std::int32_t length_delta = 0;  // declared length minus the bytes written
  };
  const std::vector<Case> cases = {
      {"handle cut short", n::MessengerApp_keys_current, false, {1, 0, 0, 0}, "end of data"},
      {"argument cut short after the handle", n::MessengerApp_add_friend, false,
       cat({handle, {1, 2, 3, 4}}), "end of data"},
      {"a byte left over", n::MessengerApp_keys_current, false, cat({handle, {0}}),
       "assertion `left == right` failed (declared length == position)\n  left: 9\n right: 8"},
      {"text not UTF-8", n::auth_config, false, cat({le32(1), {0xFF}}), "invalid utf-8"},
      {"text count -1", n::auth_config, false, le32(-1), "negative length"},
      {"count past the data", n::auth_config, false, cat({le32(100), {'a', 'b', 'c'}}),
       "end of data"},
      {"channel kind 2", n::MessengerApp_create_channel, false,
       cat({handle, le64(1), str("general"), {1}, le32(2), {1}, {0}, {0}}),
       "Invalid variant for UiChannelKind: 2"},
      {"audience -1", n::MessengerApp_set_privacy, false, cat({handle, le32(-1), le32(0)}),
       "Invalid variant for UiAudience: -1"},
      {"second audience 4", n::MessengerApp_set_privacy, false, cat({handle, le32(0), le32(4)}),
       "Invalid variant for UiAudience: 4"},
      {"presence 4 inside a profile", n::MessengerApp_set_profile, false,
       cat({handle, str("n"), {0}, str(""), str(""), le32(4)}),
       "Invalid variant for UiPresence: 4"},
      {"unknown handle", n::MessengerApp_keys_current, false, unknown, "unknown object handle"},
      {"unknown handle, sync", n::MessengerApp_cached_messages, true, cat({unknown, le64(1)}),
       "unknown object handle"},
      {"sync call cut short", n::MessengerApp_cached_messages, true, cat({handle, {1}}),
       "end of data"},
      {"sync text not UTF-8", n::open_push, true, cat({str("ab"), le32(1), {0xC0}}),
       "invalid utf-8"},
      {"sink not a number", n::MessengerApp_events, false, cat({handle, str("12a")}),
       "invalid event stream port"},
      {"empty sink", n::MessengerApp_events, false, cat({handle, str("")}),
       "invalid event stream port"},
      {"sink beyond 64 bits", n::MessengerApp_events, false,
       cat({handle, str("99999999999999999999")}), "invalid event stream port"},
      {"custom game name not UTF-8", n::detect_activity, false,
       cat({le32(1), str("a.exe"), le32(1), {0xFF}, le32(0)}), "invalid utf-8"},
      {"init_app with an argument", n::init_app, false, {0}, "left: 1\n right: 0"},
      {"pool text not UTF-8", n::hash_pin, false, cat({str("1234"), le32(1), {0xFF}}),
       "invalid utf-8"},
      // Reads are bounded by the capacity; only the end compares the
      // position with the declared length.
      {"length above the capacity", n::auth_config, false, str("abc"), "left: 8\n right: 7", 1},
      {"negative length", n::auth_config, false, str("abc"), "left: -1\n right: 7", -8},
      {"length short of the arguments", n::MessengerApp_keys_current, false, handle,
       "left: 4\n right: 8", -4},
      {"length above the capacity, with the handle", n::MessengerApp_add_friend, false,
       cat({handle, le64(5)}), "left: 17\n right: 16", 1},
      {"negative length, with the handle, sync", n::MessengerApp_user_id, true, handle,
       "left: -1\n right: 8", -9},
      {"unknown function 0", 0, false, {}, "unknown function 0"},
      {"unknown function 125", 125, false, {}, "unknown function 125"},
      {"unknown function -5, sync", -5, true, {}, "unknown function -5"},
      {"unknown function 125, sync", 125, true, {}, "unknown function 125"},
      {"synchronous number on the primary dispatcher", n::MessengerApp_cached_messages, false,
       cat({handle, le64(1)}), "is synchronous"},
      {"asynchronous number on the synchronous dispatcher", n::MessengerApp_send_channel, true,
       cat({handle, le64(1), str("hi")}), "is asynchronous"},
      {"wrong dispatcher, handle only", n::MessengerApp_user_id, false, handle, "is synchronous"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The UI adds one reference for each call that passes the handle: 2
    // while the call is in flight, and the call gives it back, so exactly 1
    // remains on every path. A call that does not pass it changes nothing.
    const bool passes_handle = c.bytes.size() >= handle.size() &&
                               std::equal(handle.begin(), handle.end(), c.bytes.begin());
    if (passes_handle) {
      ASSERT_TRUE(app_pool().retain(id));
      ASSERT_EQ(app_pool().count(id), 2);
    }
    Call call = make_call(c.bytes);
    call.length += c.length_delta;
    const ByteVec reply = c.sync ? call_sync(c.function, call) : call_async(c.function, call);
    EXPECT_NE(panic_text(reply).find(c.expected), std::string::npos) << panic_text(reply);
    EXPECT_EQ(app_pool().count(id), 1);
  }
  EXPECT_TRUE(app_pool().release(id));
  EXPECT_EQ(app_pool().count(id), std::nullopt);
}

TEST_F(BridgeDispatch, ArgumentBuffers) {
  std::uint8_t* empty = vbx_vel_vec_u8_new(0);
  EXPECT_NE(empty, nullptr);
  EXPECT_EQ(vbx_vel_vec_u8_new(-1), nullptr);

  std::uint8_t* b = vbx_vel_vec_u8_resize(empty, 0, 8);
  ASSERT_NE(b, nullptr);
  for (std::uint8_t i = 0; i < 8; ++i) {
    EXPECT_EQ(b[i], 0);
    b[i] = static_cast<std::uint8_t>(i + 1);
  }
  b = vbx_vel_vec_u8_resize(b, 8, 20);
  ASSERT_NE(b, nullptr);
  for (std::uint8_t i = 0; i < 8; ++i)
    EXPECT_EQ(b[i], i + 1);
  for (int i = 8; i < 20; ++i)
    EXPECT_EQ(b[i], 0);
  b = vbx_vel_vec_u8_resize(b, 20, 8);
  ASSERT_NE(b, nullptr);
  for (std::uint8_t i = 0; i < 8; ++i)
    EXPECT_EQ(b[i], i + 1);
  EXPECT_EQ(vbx_vel_vec_u8_resize(b, 8, -1), nullptr);  // b is left as it was
  // A dispatcher takes the buffer over; init_app reads nothing, so 8 bytes of
  // capacity with length 0 is a well-formed call.
  EXPECT_EQ(call_async(n::init_app, Call{b, 8, 0}), (ByteVec{0}));
  set_stack_traces(false);
  // The callback-output export only frees what it is given.
  vbx_tessel_fn_deliver_output(1, vbx_vel_vec_u8_new(4), 4, 4);
}

TEST_F(BridgeDispatch, PoolJobs) {
  EXPECT_EQ(call_async(n::init_app, make_call({})), (ByteVec{0}));
  EXPECT_TRUE(stack_traces_on());
  set_stack_traces(false);

  const ByteVec reply = call_async(n::hash_pin, make_call(cat({str("1234"), str("00ff")})));
  EXPECT_EQ(reply, cat({{0}, str(crypto::hash_pin("1234", "00ff"))}));
}

TEST_F(BridgeDispatch, SynchronousCallsWithoutAnObject) {
  BridgeWriter expected;
  expected.write_u8(0);
  layout::encode<layout::List<session::UiPermission>>(expected, session::permission_list());
  EXPECT_EQ(call_sync(n::permission_list, make_call({}, 4)), expected.to_vector());
  // A payload that does not open answers "none", not an error.
  EXPECT_EQ(call_sync(n::open_push, make_call(cat({str("00"), str("zz")}))), (ByteVec{0, 0}));
}

TEST_F(BridgeDispatch, UnknownHandlesInTheCountingExportsAreRefusedQuietly) {
  vbxgen_messenger_vel_arc_increment_strong_count_VelOpaque_vantle_vel_bridgefor_generatedVelAutoOpaqueInnerMessengerApp(
      123'456'789);
  vbxgen_messenger_vel_arc_decrement_strong_count_VelOpaque_vantle_vel_bridgefor_generatedVelAutoOpaqueInnerMessengerApp(
      123'456'789);
  const std::uint64_t id = app_pool().add(nullptr);
  vbxgen_messenger_vel_arc_increment_strong_count_VelOpaque_vantle_vel_bridgefor_generatedVelAutoOpaqueInnerMessengerApp(
      id);
  EXPECT_EQ(app_pool().count(id), 2);
  vbxgen_messenger_vel_arc_decrement_strong_count_VelOpaque_vantle_vel_bridgefor_generatedVelAutoOpaqueInnerMessengerApp(
      id);
  vbxgen_messenger_vel_arc_decrement_strong_count_VelOpaque_vantle_vel_bridgefor_generatedVelAutoOpaqueInnerMessengerApp(
      id);
  EXPECT_EQ(app_pool().count(id), std::nullopt);
}

TEST_F(BridgeDispatch, TheEventSinkPostsEventsAndClosesItsStream) {
  const std::int64_t port = 77;
  {
    BridgeEventSink sink(port);
    EXPECT_TRUE(sink.post(session::ui::FriendsChanged{}));
  }
  EXPECT_EQ(PostBox::instance().next(port), (ByteVec{0, 6, 0, 0, 0}));
  EXPECT_EQ(PostBox::instance().next(port), (ByteVec{2}));

  struct Case {
    const char* text;
    std::int64_t port;
  };
  for (const auto& c :
       {Case{"123", 123}, Case{"-5", -5}, Case{"+7", 7}, Case{"-9223372036854775808", INT64_MIN}})
    EXPECT_EQ(parse_sink_port(c.text), c.port) << c.text;
  for (const char* bad : {"", "-", "12a", " 1", "1 ", "9223372036854775808", "0x10"})
    EXPECT_THROW((void)parse_sink_port(bad), CallPanic) << bad;
}

TEST_F(BridgeDispatch, RefusedAndLateRepliesAreFreed) {
  auto& box = PostBox::instance();
  BridgeWriter one;
  one.write_u8(0);
  box.set_accept(false);
  EXPECT_FALSE(deliver_reply(5, std::move(one)));  // freed by the core (ASan checks it)
  box.set_accept(true);

  // Once the only UI context has shut down, replies are freed without being
  // posted, until a post function is stored again.
  const VelShutdownFn shutdown = vbx_create_shutdown_callback();
  ASSERT_NE(shutdown, nullptr);
  shutdown();
  const std::size_t calls = box.calls();
  BridgeWriter late;
  late.write_u8(0);
  EXPECT_FALSE(deliver_reply(5, std::move(late)));
  EXPECT_EQ(box.calls(), calls);
  store_tessel_post_cobject(&PostBox::post);
  BridgeWriter again;
  again.write_u8(0);
  EXPECT_TRUE(deliver_reply(5, std::move(again)));
  EXPECT_EQ(box.next(5), (ByteVec{0}));
}

// Post functions of a host whose runtime ends threads (pthread_exit raises
// the forced unwinding) or that must know when posting has stopped.
namespace host {

std::atomic<bool> g_entered{false};
std::atomic<bool> g_after_dispatch{false};

// Takes the reply, as an engine would, and then ends the thread.
bool exit_thread_post(std::int64_t, VelMessage* message) {
  g_entered = true;
  if (message->kind == VEL_MESSAGE_EXTERNAL_BYTES)
    message->release(nullptr, message->peer);
  pthread_exit(nullptr);
}

void* dispatch_malformed_call(void*) {
  // An unknown function: its panic reply is posted on this thread.
  vbx_pde_ffi_dispatcher_primary(0, 1, vbx_vel_vec_u8_new(0), 0, 0);
  g_after_dispatch = true;
  return nullptr;
}

// Holds the post to kSlowPort until released; takes every other post.
constexpr std::int64_t kSlowPort = 4242;
std::mutex g_mutex;
std::condition_variable g_changed;
bool g_slow_entered = false;
bool g_slow_released = false;
std::atomic<int> g_sequence{0};
std::atomic<int> g_slow_ended_at{0};
std::atomic<int> g_other_posts{0};

bool holding_post(std::int64_t port, VelMessage* message) {
  if (port == kSlowPort) {
    std::unique_lock lock(g_mutex);
    g_slow_entered = true;
    g_changed.notify_all();
    g_changed.wait_for(lock, std::chrono::seconds(30), [] { return g_slow_released; });
  } else {
    ++g_other_posts;
  }
  if (message->kind == VEL_MESSAGE_EXTERNAL_BYTES)
    message->release(nullptr, message->peer);
  if (port == kSlowPort)
    g_slow_ended_at = ++g_sequence;
  return true;
}

BridgeWriter one_byte() {
  BridgeWriter w;
  w.write_u8(0);
  return w;
}

// Set once a thread that entered end_thread_marked has ended: the destructor
// of a thread-local runs only after the thread's unwinding has passed every
// frame on its stack. Had a frame stopped it, the process would have ended.
std::atomic<bool> g_thread_ended{false};
std::mutex g_end_mutex;
std::condition_variable g_ended;
struct ThreadEndMarker {
  void arm() { armed = true; }
  ~ThreadEndMarker() {
    if (!armed)
      return;
    {
      const std::lock_guard lock(g_end_mutex);
      g_thread_ended = true;
    }
    g_ended.notify_all();
  }
  bool armed = false;
};

bool end_thread_marked(std::int64_t port, VelMessage* message) {
  thread_local ThreadEndMarker marker;
  marker.arm();
  return exit_thread_post(port, message);
}

// Runs in a child process: an asynchronous call answered on the bridge's
// runtime, whose post function ends the posting thread. Exits 0 when that
// thread ended and the runtime then still answers a call; another code (and
// a line on stderr) when not.
[[noreturn]] void end_the_thread_of_an_asynchronous_reply() {
  // detect_activity with no custom games and no hidden names: its reply is
  // posted from the runtime, like that of every other asynchronous call.
  const ByteVec arguments = cat({le32(0), le32(0)});
  store_tessel_post_cobject(&end_thread_marked);
  Call first = make_call(arguments);
  vbx_pde_ffi_dispatcher_primary(n::detect_activity, 1, first.data, first.capacity, first.length);
  {
    std::unique_lock lock(g_end_mutex);
    if (!g_ended.wait_for(lock, std::chrono::seconds(30), [] { return g_thread_ended.load(); })) {
      std::fputs("the posting thread did not end\n", stderr);
      std::_Exit(2);
    }
  }
  store_tessel_post_cobject(&PostBox::post);
  Call second = make_call(arguments);
  vbx_pde_ffi_dispatcher_primary(n::detect_activity, 2, second.data, second.capacity,
                                 second.length);
  const auto reply = PostBox::instance().next(2);
  if (!reply || reply->empty() || reply->front() != 0) {
    std::fputs("the runtime answered no call after its thread ended\n", stderr);
    std::_Exit(3);
  }
  std::exit(0);
}

}  // namespace host

TEST_F(BridgeDispatch, APostFunctionThatEndsItsThreadIsLetThrough) {
  store_tessel_post_cobject(&host::exit_thread_post);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, nullptr, &host::dispatch_malformed_call, nullptr), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  // The thread ended inside the post; the process lives on.
  EXPECT_TRUE(host::g_entered);
  EXPECT_FALSE(host::g_after_dispatch);

  // The post that never returned is no longer counted: a shutdown does not
  // wait for it.
  store_tessel_post_cobject(&PostBox::post);
  const VelShutdownFn shutdown = vbx_create_shutdown_callback();
  ASSERT_NE(shutdown, nullptr);
  auto done = std::make_shared<std::promise<void>>();
  std::thread([shutdown, done] {
    shutdown();
    done->set_value();
  }).detach();
  EXPECT_EQ(done->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  store_tessel_post_cobject(&PostBox::post);
}

// A host whose runtime ends the thread that posts an asynchronous call's
// reply (as an interpreter does with a foreign thread during its shutdown):
// the unwinding passes, the process lives on. In a process of its own, since
// the thread it ends belongs to the bridge's runtime.
TEST(BridgeDispatchDeathTest, APostFunctionThatEndsTheRuntimesThreadIsLetThrough) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(host::end_the_thread_of_an_asynchronous_reply(), ::testing::ExitedWithCode(0), "");
}

TEST_F(BridgeDispatch, NoPostRunsAfterTheShutdownRoutineReturns) {
  store_tessel_post_cobject(&host::holding_post);
  const VelShutdownFn shutdown = vbx_create_shutdown_callback();
  ASSERT_NE(shutdown, nullptr);

  std::thread slow([] { EXPECT_TRUE(deliver_reply(host::kSlowPort, host::one_byte())); });
  {
    std::unique_lock lock(host::g_mutex);
    ASSERT_TRUE(host::g_changed.wait_for(lock, std::chrono::seconds(30),
                                         [] { return host::g_slow_entered; }));
  }
  std::atomic<int> returned_at{0};
  std::thread closing([&] {
    shutdown();
    returned_at = ++host::g_sequence;
  });
  // Once the shutdown has begun, new posts are refused without reaching the
  // post function, while the one already running is still inside it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool refused = false;
  while (!refused && std::chrono::steady_clock::now() < deadline) {
    refused = !deliver_reply(7, host::one_byte());
    if (!refused)
      std::this_thread::yield();
  }
  ASSERT_TRUE(refused);
  const int posts = host::g_other_posts;
  EXPECT_FALSE(deliver_reply(7, host::one_byte()));
  EXPECT_EQ(host::g_other_posts, posts);
  EXPECT_EQ(returned_at, 0);

  {
    const std::lock_guard lock(host::g_mutex);
    host::g_slow_released = true;
  }
  host::g_changed.notify_all();
  slow.join();
  closing.join();
  // The routine returned only after the running post had ended.
  EXPECT_LT(host::g_slow_ended_at, returned_at);
  store_tessel_post_cobject(&PostBox::post);
}

TEST_F(BridgeDispatch, TheInterfaceTableIsCheckedForItsVersion) {
  const VelApiEntry none[] = {{nullptr, nullptr}};
  VelApiTable table{2, 0, none};
  EXPECT_EQ(vbx_init_vbx_tessel_api_dl(&table), 0);
  table.major = 1;
  EXPECT_EQ(vbx_init_vbx_tessel_api_dl(&table), -1);
  EXPECT_EQ(vbx_init_vbx_tessel_api_dl(nullptr), -1);
}

}  // namespace
}  // namespace vel::bridge
