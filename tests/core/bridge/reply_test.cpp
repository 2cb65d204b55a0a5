// Error reports, panic texts and task failures as the UI receives them.
#include "core/bridge/reply.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/bridge/codec.hpp"
#include "core/client/client_error.hpp"
#include "core/crypto/error.hpp"
#include "tests/core/bridge/bytes.hpp"

namespace vel::bridge {
namespace {

using namespace testing;

// A single cause prints without a number, while two or more are numbered from 0. Later lines of a
// cause are indented to line up with its first: causes "a\nb" and "c" give "    0: a", then "b"
// behind seven spaces, then "    1: c". A trace loses its leading newline and trailing blanks but
// keeps the two-space indent of its first frame, and a heading it already carries is replaced
// rather than doubled.
TEST(BridgeReport, CausesAndTraces) {
  struct Case {
    vel::Error error;
    std::optional<std::string> trace;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"storage key must be 32 bytes", {}}, std::nullopt, "storage key must be 32 bytes"},
      {{"opening the session", {crypto::CoreError::decrypt().text()}},
       std::nullopt,
       "opening the session\n\nCaused by:\n    decryption failed"},
      {{"outer", {"middle", "inner"}},
       std::nullopt,
       "outer\n\nCaused by:\n    0: middle\n    1: inner"},
      {{"outer", {"line one\nline two"}},
       std::nullopt,
       "outer\n\nCaused by:\n    line one\n    line two"},
      {{"outer", {"a\nb", "c"}}, std::nullopt, "outer\n\nCaused by:\n    0: a\n       b\n    1: c"},
      {{"failed", {}},
       std::string("\n  0: frame\n  1: frame \n\n"),
       "failed\n\nStack backtrace:\n  0: frame\n  1: frame"},
      {{"failed", {}},
       std::string("stack backtrace:\n  0: x"),
       "failed\n\nStack backtrace:\n  0: x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_error_report(c.error, c.trace), c.expected);
}

// Text before the heading must equal the report built with no trace, so a reader can cut there
// without losing causes. The search string includes both newlines; otherwise the cut would leave
// them at the end.
TEST(BridgeReport, CuttingAtTheTraceHeadingGivesTheReportWithoutTrace) {
  const vel::Error error{"outer", {"inner"}};
  const std::string with = format_error_report(error, std::string("\n  0: f"));
  EXPECT_EQ(with.substr(0, with.find("\n\nStack backtrace")), format_error_report(error, {}));
}

// Wrapping a core error in a client error adds neither a prefix nor a cause, since a cause would
// bring a "Caused by" section into the report.
TEST(BridgeReport, ClientAndCoreErrorsCrossAsTheirOwnText) {
  const auto error = client::ClientError::core(crypto::CoreError::no_channel_key(42, 3)).to_error();
  EXPECT_EQ(format_error_report(error, {}), "no key for channel 42 epoch 3");
}

// The exception's text is put in quotes with its quotation marks, backslashes and newlines
// escaped, which keeps the message on one line. A thrown int has no text, so the "with message"
// part is dropped.
TEST(BridgeReport, TaskFailures) {
  const auto text = [](std::exception_ptr e) {
    return task_failed_error(12, e).message;
  };
  EXPECT_EQ(text(std::make_exception_ptr(std::runtime_error("boom"))),
            "task failed: task 12 panicked with message \"boom\"");
  EXPECT_EQ(text(std::make_exception_ptr(std::runtime_error("a \"q\"\\\n"))),
            "task failed: task 12 panicked with message \"a \\\"q\\\"\\\\\\n\"");
  EXPECT_EQ(text(std::make_exception_ptr(42)), "task failed: task 12 panicked");
  EXPECT_TRUE(
      task_failed_error(12, std::make_exception_ptr(std::runtime_error("x"))).causes.empty());
}

// Unlike a task failure, a panic text is neither quoted nor escaped. The trace follows it
// unchanged and without a heading; its own leading newline is what separates the two.
TEST(BridgeReport, PanicTexts) {
  EXPECT_EQ(format_panic_text(std::make_exception_ptr(std::runtime_error("bad")), std::nullopt),
            "bad");
  EXPECT_EQ(format_panic_text(std::make_exception_ptr(7), std::nullopt),
            "a call failed with an exception that carries no text");
  EXPECT_EQ(format_panic_text(std::make_exception_ptr(std::runtime_error("bad")),
                              std::string("\n  0: f")),
            "bad\n  0: f");
}

TEST(BridgeReport, RepliesOpenWithTheirAction) {
  EXPECT_EQ(encode_error_reply(vel::Error{"no", {}}).to_vector(), cat({{1}, str("no")}));
  EXPECT_EQ(encode_panic_reply("oops").to_vector(), cat({{3}, str("oops")}));
}

// The trace switch outlives a single call, so the test sets it at the start and turns it off at
// the end: tests that compare whole error replies expect no trace.
TEST(BridgeReport, TracesAreOffUntilTurnedOn) {
  set_stack_traces(false);
  EXPECT_FALSE(capture_trace().has_value());
  const ByteVec plain = encode_error_reply(vel::Error{"no", {}}).to_vector();
  EXPECT_EQ(plain, cat({{1}, str("no")}));
  set_stack_traces(true);
  const auto trace = capture_trace();
  ASSERT_TRUE(trace.has_value());
  EXPECT_FALSE(trace->empty());
  const ByteVec traced = encode_error_reply(vel::Error{"no", {}}).to_vector();
  // Skips the action byte and the four bytes that precede the characters of the encoded string.
  const std::string text(traced.begin() + 5, traced.end());
  EXPECT_EQ(text.rfind("no\n\nStack backtrace:\n", 0), 0U) << text;
  set_stack_traces(false);
}

}  // namespace
}  // namespace vel::bridge
