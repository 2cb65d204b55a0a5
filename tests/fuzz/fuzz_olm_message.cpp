// Feeds arbitrary bytes to the Olm message readers: the parsers of normal and
// pre-key messages, the checked message from bytes and from its text form,
// and the fixture's account and sessions receiving what parses. The first
// byte selects the message type (bit 0: normal) and whether bob already holds
// the session of `first` (bit 1). A message that reads must print as text and
// read back from that text to the same message.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_fixtures.hpp"

namespace {

using namespace vel::crypto;

const vel::fuzz::OlmFixture& fixture() {
  static const vel::fuzz::OlmFixture f = vel::fuzz::make_olm_fixture();
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& f = fixture();
  const auto [selector, rest] = vel::fuzz::select(data, size);
  const auto type = (selector & 1) != 0 ? OlmMessageType::Normal : OlmMessageType::PreKey;

  (void)parse_olm_normal_message(rest);
  (void)parse_olm_pre_key_message(rest);
  (void)OlmMessage::from_base64(static_cast<std::uint8_t>(type),
                                {reinterpret_cast<const char*>(rest.data()), rest.size()});

  auto message = OlmMessage::from_bytes(type, {rest.begin(), rest.end()});
  if (!message)
    return 0;
  auto again = OlmMessage::from_base64(static_cast<std::uint8_t>(type), message->to_base64());
  if (!again || !(*again == *message))
    std::abort();

  if (type == OlmMessageType::PreKey) {
    OlmAccount bob = f.bob;
    std::vector<OlmSession> existing;
    if ((selector & 2) != 0)
      existing.push_back(f.bob_session);
    auto inbound = bob.create_inbound_session(f.alice_identity, *message, existing);
    if (inbound) {
      OlmSession session = std::move(inbound->session);
      (void)session.decrypt(f.second);
    }
  } else {
    OlmSession alice = f.alice;
    (void)alice.decrypt(*message);
  }
  OlmSession bob_session = f.bob_session;
  (void)bob_session.decrypt(*message);
  return 0;
}
