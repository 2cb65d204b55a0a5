// Replies: the action byte that opens every reply, the texts of errors and
// panics as the UI receives them, the stack-trace switch, and the posting of
// replies to the UI's ports.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "core/bridge/codec.hpp"
#include "core/bridge/velcore.h"
#include "core/client/forced_unwind.hpp"
#include "core/wire/result.hpp"

namespace vel::bridge {

enum class ReplyAction : std::uint8_t { Ok = 0, Error = 1, CloseStream = 2, Panic = 3 };

// The signed 64-bit number of one of the UI's ports; passed back, never read.
using ReplyPort = std::int64_t;

// ------------------------------------------------------------ error text

// Stack traces: off until init_app turns them on. A process-wide switch of
// the core's own; the environment plays no part.
void set_stack_traces(bool on);
[[nodiscard]] bool stack_traces_on();
// The calling thread's stack, when traces are on.
[[nodiscard]] std::optional<std::string> capture_trace();

// The report of an error: the message, then "\n\nCaused by:" and each cause
// on a line of its own (indented by four spaces, or numbered when there are
// several), then "\n\nStack backtrace:\n" and the trace when there is one.
[[nodiscard]] std::string format_error_report(const vel::Error& error,
                                              const std::optional<std::string>& trace);

// The text of a panic (an exception that escaped a call's own work): its
// message, or a placeholder when it carries none, with the trace appended.
[[nodiscard]] std::string format_panic_text(std::exception_ptr panic,
                                            const std::optional<std::string>& trace);

// "task failed: task N ..." for a body task on the core runtime that ended
// by an exception (" panicked with message \"...\"", " panicked") or was
// cancelled (" was cancelled").
[[nodiscard]] vel::Error task_failed_error(std::uint64_t task_id, std::exception_ptr failure);

// --------------------------------------------------------------- replies

// action, then the error's report (with a trace when traces are on).
[[nodiscard]] BridgeWriter encode_error_reply(const vel::Error& error);
// 3, then the panic's text.
[[nodiscard]] BridgeWriter encode_panic_reply(std::string_view text);
// The panic reply of the exception being handled.
[[nodiscard]] BridgeWriter encode_panic_reply(std::exception_ptr panic);

// Posts one reply to a port, handing its storage to the receiver. False when
// it did not arrive (refused, no post function, or every UI context shut
// down); the reply has then been freed. The one exception it lets through is
// the forced unwinding of the calling thread (a host runtime that ends the
// thread inside its post function, as pthread_exit does): that is never
// swallowed, and the reply's storage is then left to the receiver.
VEL_LETS_FORCED_UNWIND_THROUGH bool deliver_reply(ReplyPort port, BridgeWriter reply);

// Posts the panic reply of a caught exception; throws only as deliver_reply
// does. Call it outside any catch handler: a thread that the post function
// ends must not be unwinding while another exception is being handled.
VEL_LETS_FORCED_UNWIND_THROUGH void deliver_panic(ReplyPort port, std::exception_ptr panic);

// ------------------------------------------------------------- UI state

void store_post_function(VelPostFn post);
// One more live UI context; the returned routine counts it off again. When
// it counts off the last one, it refuses every later post and returns only
// once the posts already running have returned (a post running on the
// routine's own thread excepted), so no post runs after it: the host may
// then unload what its post function needs.
VelShutdownFn add_ui_context();
// Frees a posted reply's storage.
void release_reply(void* peer);

// A warning on the diagnostic output (standard error).
void warn(std::string_view text) noexcept;

}  // namespace vel::bridge
