// Feeds arbitrary text to the call signal reader, as another device's
// signal arrives. A signal that reads writes a text that reads back to a
// signal writing the same text.
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "app/calls/call_signal.hpp"
#include "tests/fuzz/app_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vel::app::CallSignal;
  const std::optional<CallSignal> signal =
      CallSignal::decode(vel::fuzz::text_of(vel::fuzz::bytes_view(data, size)));
  if (!signal)
    return 0;
  (void)signal->addressedTo(QStringLiteral("0123456789abcdef01234567"));
  const QString text = signal->encode();
  const std::optional<CallSignal> again = CallSignal::decode(text);
  if (!again || again->encode() != text)
    std::abort();
  return 0;
}
