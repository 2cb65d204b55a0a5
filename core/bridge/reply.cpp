#include "core/bridge/reply.hpp"

#include <cxxabi.h>
#include <execinfo.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "core/wire/decode_error.hpp"

namespace vel::bridge {

namespace {

std::atomic<bool> g_stack_traces{false};

// The post function, the count of live UI contexts and the count of posts
// running now, under one lock so that the last context's shutdown, a new
// store and the start of a post never interleave.
std::mutex g_post_mutex;
std::condition_variable g_posts_ended;
VelPostFn g_post = nullptr;
std::int64_t g_ui_contexts = 0;
bool g_shut_down = false;
std::size_t g_posts_running = 0;
// The posts running on this thread: a post function that itself runs the
// shutdown routine must not wait for its own post.
thread_local std::size_t t_posts_running = 0;

// One post admitted under the lock, counted until it returns (or its thread
// is unwound).
class RunningPost {
 public:
  RunningPost() {
    ++g_posts_running;
    ++t_posts_running;
  }
  ~RunningPost() {
    {
      const std::lock_guard lock(g_post_mutex);
      --g_posts_running;
      --t_posts_running;
    }
    g_posts_ended.notify_all();
  }
  RunningPost(const RunningPost&) = delete;
  RunningPost& operator=(const RunningPost&) = delete;
};

// Indents the continuation lines of a cause under its first line.
void append_indented(std::string& out, std::string_view text, std::string_view indent) {
  for (const char c : text) {
    out += c;
    if (c == '\n')
      out += indent;
  }
}

void shutdown_ui_context() {
  std::unique_lock lock(g_post_mutex);
  if (g_ui_contexts > 0 && --g_ui_contexts == 0)
    g_shut_down = true;
  if (!g_shut_down)
    return;
  // No new post starts now; wait for those already inside the post function.
  g_posts_ended.wait(lock, [] { return g_posts_running == t_posts_running; });
}

}  // namespace

// ------------------------------------------------------------ error text

void set_stack_traces(bool on) {
  g_stack_traces.store(on, std::memory_order_relaxed);
}
bool stack_traces_on() {
  return g_stack_traces.load(std::memory_order_relaxed);
}

std::optional<std::string> capture_trace() {
  if (!stack_traces_on())
    return std::nullopt;
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  char** symbols = ::backtrace_symbols(frames, count);
  std::string out;
  // Frame 0 is this function.
  for (int i = 1; i < count; ++i) {
    out += "\n  ";
    out += std::to_string(i - 1);
    out += ": ";
    if (symbols != nullptr) {
      out += symbols[i];
    } else {
      char address[32];
      std::snprintf(address, sizeof address, "%p", frames[i]);
      out += address;
    }
  }
  std::free(symbols);
  return out;
}

std::string format_error_report(const vel::Error& error, const std::optional<std::string>& trace) {
  std::string out = error.message;
  if (!error.causes.empty()) {
    out += "\n\nCaused by:";
    if (error.causes.size() == 1) {
      out += "\n    ";
      append_indented(out, error.causes.front(), "    ");
    } else {
      for (std::size_t i = 0; i < error.causes.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%5zu: ", i);
        out += '\n';
        out += number;
        append_indented(out, error.causes[i], "       ");
      }
    }
  }
  if (trace) {
    std::string_view text = *trace;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t' ||
                             text.back() == '\r'))
      text.remove_suffix(1);
    constexpr std::string_view kLower = "stack backtrace:";
    if (text.starts_with(kLower)) {
      out += "\n\nS";
      out += text.substr(1);
    } else {
      out += "\n\nStack backtrace:\n";
      // A trace of our own form starts with its first line's break.
      if (text.starts_with('\n'))
        text.remove_prefix(1);
      out += text;
    }
  }
  return out;
}

std::string format_panic_text(std::exception_ptr panic, const std::optional<std::string>& trace) {
  std::string out;
  try {
    if (panic)
      std::rethrow_exception(panic);
    out = "a call failed without an exception";
  } catch (const std::exception& e) {
    out = e.what();
  } catch (...) {
    out = "a call failed with an exception that carries no text";
  }
  if (trace)
    out += *trace;
  return out;
}

vel::Error task_failed_error(std::uint64_t task_id, std::exception_ptr failure) {
  std::string text = "task failed: task " + std::to_string(task_id);
  try {
    std::rethrow_exception(failure);
  } catch (const boost::system::system_error& e) {
    if (e.code() == boost::asio::error::operation_aborted) {
      text += " was cancelled";
    } else {
      text += " panicked with message ";
      wire::append_quoted(text, e.what());
    }
  } catch (const std::exception& e) {
    text += " panicked with message ";
    wire::append_quoted(text, e.what());
  } catch (...) {
    text += " panicked";
  }
  return vel::Error{std::move(text), {}};
}

// --------------------------------------------------------------- replies

BridgeWriter encode_error_reply(const vel::Error& error) {
  BridgeWriter w;
  w.write_u8(static_cast<std::uint8_t>(ReplyAction::Error));
  w.write_string(format_error_report(error, capture_trace()));
  return w;
}

BridgeWriter encode_panic_reply(std::string_view text) {
  BridgeWriter w;
  w.write_u8(static_cast<std::uint8_t>(ReplyAction::Panic));
  // A panic text never approaches the codec's limit; cut it rather than fail
  // while reporting a failure.
  w.write_string(text.substr(0, std::min<std::size_t>(text.size(), 1U << 20)));
  return w;
}

BridgeWriter encode_panic_reply(std::exception_ptr panic) {
  return encode_panic_reply(format_panic_text(panic, capture_trace()));
}

void release_reply(void* peer) {
  std::free(peer);
}

VEL_LETS_FORCED_UNWIND_THROUGH bool deliver_reply(ReplyPort port, BridgeWriter reply) {
  std::optional<RunningPost> running;
  VelPostFn post = nullptr;
  {
    const std::lock_guard lock(g_post_mutex);
    // Once the UI is gone nobody would release a posted reply; the writer
    // frees it.
    if (g_shut_down)
      return false;
    post = g_post;
    if (post != nullptr)
      running.emplace();
  }
  if (post == nullptr) {
    warn("velcore: a reply was dropped: no post function is stored");
    return false;
  }
  const std::size_t length = reply.size();
  VelMessage message{};
  message.length = static_cast<std::int64_t>(length);
  std::uint8_t* storage = nullptr;
  if (length == 0) {
    message.kind = VEL_MESSAGE_BYTES;
  } else {
    storage = reply.release();
    message.kind = VEL_MESSAGE_EXTERNAL_BYTES;
    message.data = storage;
    message.peer = storage;
    message.release = &vbx_tessel_release_reply;
  }
  bool accepted = false;
  try {
    accepted = post(port, &message);
  } catch (abi::__forced_unwind&) {
    // The host ends this thread inside its post function. Whether it took
    // the storage first cannot be known: it is left to the host rather than
    // risk freeing it twice.
    throw;
  } catch (...) {
    accepted = false;
  }
  if (!accepted) {
    release_reply(storage);
    warn("velcore: the UI refused a reply; it was dropped");
  }
  return accepted;
}

VEL_LETS_FORCED_UNWIND_THROUGH void deliver_panic(ReplyPort port, std::exception_ptr panic) {
  try {
    deliver_reply(port, encode_panic_reply(panic));
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    // Nothing more can be told: the panic reply itself could not be built.
  }
}

// ------------------------------------------------------------- UI state

void store_post_function(VelPostFn post) {
  const std::lock_guard lock(g_post_mutex);
  g_post = post;
  g_shut_down = false;
}

VelShutdownFn add_ui_context() {
  const std::lock_guard lock(g_post_mutex);
  ++g_ui_contexts;
  return &shutdown_ui_context;
}

void warn(std::string_view text) noexcept {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
}

}  // namespace vel::bridge
