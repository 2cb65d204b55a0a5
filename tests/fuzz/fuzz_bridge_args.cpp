// Feeds arbitrary bytes to the bridge's argument reader: the first byte picks
// one of the 123 functions, the rest is read as its arguments, as the
// dispatcher reads a call (every value in order, then the bytes must be used
// up). A malformed call is refused with CallPanic, the reader's one way of
// failing; anything else escaping is a fault. Arguments that read must write
// back to bytes that read to the same bytes again.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tests/fuzz/bridge_args.hpp"
#include "tests/fuzz/fuzz_fixtures.hpp"

namespace {

using namespace vel::fuzz::bridge_args;
using vel::bridge::CallPanic;

template <std::int32_t N>
void read_call(std::span<const std::uint8_t> bytes) {
  BridgeWriter first;
  try {
    BridgeReader reader(bytes);
    auto args = ArgsOf<N>::read(reader);
    if (reader.position() != reader.size())
      return;  // refused: the arguments end before the data
    ArgsOf<N>::write(first, args);
  } catch (const CallPanic&) {
    return;
  }
  BridgeReader reader(first.bytes());
  auto args = ArgsOf<N>::read(reader);
  if (reader.position() != reader.size())
    std::abort();
  BridgeWriter second;
  ArgsOf<N>::write(second, args);
  if (!std::equal(first.bytes().begin(), first.bytes().end(), second.bytes().begin(),
                  second.bytes().end()))
    std::abort();
}

using Reader = void (*)(std::span<const std::uint8_t>);
constexpr auto kReaders = [] {
  std::array<Reader, vel::bridge::kFunctionCount + 1> all{};
#define VEL_FUZZ_IGNORE(...)
#define VEL_FUZZ_READER(number, ...) all[number] = &read_call<number>;
  VEL_BRIDGE_FUNCTIONS(VEL_FUZZ_READER, VEL_FUZZ_IGNORE)
#undef VEL_FUZZ_READER
#undef VEL_FUZZ_IGNORE
  return all;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [selector, rest] = vel::fuzz::select(data, size);
  kReaders[static_cast<std::size_t>(selector % vel::bridge::kFunctionCount) + 1](rest);
  return 0;
}
