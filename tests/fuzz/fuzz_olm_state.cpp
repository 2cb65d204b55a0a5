// Feeds arbitrary bytes to the reading of Olm state as the device state
// stores it: an account (first byte even) or a session (odd), in any form the
// wire engine reads. A state that reads must write (as arrays, the stored
// form, and as maps) and read back the same; the account or session it makes
// then works on the fixture's messages.
#include <cstdint>
#include <cstdlib>

#include "core/wire/codec.hpp"
#include "tests/fuzz/fuzz_fixtures.hpp"

namespace {

using namespace vel::crypto;

const vel::fuzz::OlmFixture& fixture() {
  static const vel::fuzz::OlmFixture f = vel::fuzz::make_olm_fixture();
  return f;
}

template <class State>
void check_round_trip(const State& state) {
  for (const bool arrays : {true, false}) {
    auto bytes = arrays ? vel::wire::encode_as_arrays(state) : vel::wire::encode(state);
    if (!bytes)
      std::abort();
    auto again = vel::wire::decode<State>(*bytes);
    if (!again || !(*again == state))
      std::abort();
  }
}

void use_account(OlmAccountState state) {
  const auto& f = fixture();
  auto account = OlmAccount::from_state(std::move(state));
  if (!account)
    return;
  (void)account->ed25519_key_base64();
  (void)account->curve25519_key_base64();
  (void)account->sign_base64(vel::fuzz::text_bytes("signed"));
  (void)account->unpublished_one_time_keys();
  (void)account->unpublished_fallback_key();
  auto inbound = account->create_inbound_session(f.alice_identity, f.first);
  if (inbound)
    (void)inbound->session.decrypt(f.second);
}

void use_session(OlmSessionState state) {
  const auto& f = fixture();
  const bool sends_deterministically =
      std::holds_alternative<OlmActiveRatchet>(state.sending_ratchet);
  OlmSession session(std::move(state));
  (void)session.has_received_message();
  if (auto view = parse_olm_pre_key_message(f.first.bytes))
    (void)session.matches(*view);
  (void)session.decrypt(f.second);
  // Only a session whose sending chain exists encrypts without drawing a
  // new ratchet key, which keeps every run of an input the same.
  if (sends_deterministically)
    (void)session.encrypt(vel::fuzz::text_bytes("reply"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [selector, rest] = vel::fuzz::select(data, size);
  if ((selector & 1) == 0) {
    auto state = vel::wire::decode<OlmAccountState>(rest);
    if (!state)
      return 0;
    (void)vel::wire::to_diagnostic(*state);
    check_round_trip(*state);
    use_account(std::move(state).value());
  } else {
    auto state = vel::wire::decode<OlmSessionState>(rest);
    if (!state)
      return 0;
    (void)vel::wire::to_diagnostic(*state);
    check_round_trip(*state);
    use_session(std::move(state).value());
  }
  return 0;
}
