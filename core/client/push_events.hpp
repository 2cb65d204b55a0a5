// The small rules of the first stage of pushed events that have no state of
// their own: the delay before answering a rotation request and the call-signal
// plaintext with its time window. ClientState::handle_push applies them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vel::client {

// Members answer a rotation request after a delay spread by their user id,
// so that they do not all rotate at once: |user id| mod 500 milliseconds.
[[nodiscard]] std::chrono::milliseconds rotation_delay(std::int64_t user_id);

// A call signal counts only within this many milliseconds of its send time,
// in either direction.
inline constexpr std::int64_t CALL_SIGNAL_WINDOW_MS = 90'000;

// A decimal integer: an optional "+" or "-", then one or more digits 0-9 and
// nothing else, within the signed 64-bit range.
[[nodiscard]] std::optional<std::int64_t> parse_decimal_i64(std::string_view text);

// The call-signal plaintext: "sent_ms\nto_user\nbody", the body being all the
// rest of the text (line feeds included, possibly empty).
struct CallSignalText {
  std::int64_t sent_ms = 0;
  std::int64_t to_user = 0;
  std::string body;
  bool operator==(const CallSignalText&) const = default;
};
[[nodiscard]] std::optional<CallSignalText> parse_call_signal(std::string_view text);

// |now_ms - sent_ms| <= CALL_SIGNAL_WINDOW_MS, without overflow.
[[nodiscard]] bool within_call_signal_window(std::int64_t now_ms, std::int64_t sent_ms);

}  // namespace vel::client
