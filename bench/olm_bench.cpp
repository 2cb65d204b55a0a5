// One Olm message in an established session, encrypted by one side and
// decrypted by the other, text form included: ours against libolm's doing the
// same in the same run. The summary prints our timing as a ratio of libolm's.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.hpp"

#include "core/crypto/olm/olm_account.hpp"
#include "core/crypto/sealed.hpp"
#include "tests/core/crypto/olm/libolm_oracle.hpp"

namespace {

namespace vc = vel::crypto;
namespace oracle = vel::crypto::oracle;

// A direct message as it is encrypted: the smallest padded payload.
const std::vector<std::uint8_t> kPlaintext = vc::pad_payload(std::vector<std::uint8_t>(40, 'm'));

void BM_OlmEncryptDecrypt(benchmark::State& st) {
  vc::OlmAccount alice_account = vc::OlmAccount::create();
  vc::OlmAccount bob_account = vc::OlmAccount::create();
  bob_account.generate_one_time_keys(1);
  vc::OlmSession alice = *alice_account.create_outbound_session(
      bob_account.curve25519_key(), bob_account.unpublished_one_time_keys()[0].public_key);
  auto in = bob_account.create_inbound_session(alice_account.curve25519_key(),
                                               *alice.encrypt(kPlaintext));
  vc::OlmSession bob = std::move(in->session);
  (void)alice.decrypt(*bob.encrypt(kPlaintext));

  for (auto _ : st) {
    const std::string text = alice.encrypt(kPlaintext)->to_base64();
    auto m = vc::OlmMessage::from_base64(1, text);
    auto plain = bob.decrypt(*m);
    benchmark::DoNotOptimize(plain);
  }
}

void BM_OlmEncryptDecrypt_baseline(benchmark::State& st) {
  oracle::Account alice_account;
  oracle::Account bob_account;
  auto alice = oracle::Session::outbound(alice_account, bob_account.curve25519(),
                                         bob_account.generate_one_time_keys(1)[0]);
  const std::string plain(kPlaintext.begin(), kPlaintext.end());
  auto bob =
      oracle::Session::inbound(bob_account, alice_account.curve25519(), alice->encrypt(plain).body);
  (void)alice->decrypt(bob->encrypt(plain));

  ::OlmSession* a = alice->get();
  ::OlmSession* b = bob->get();
  std::string message;
  std::string out(plain.size() + 64, '\0');
  for (auto _ : st) {
    // Steady state on one chain: no randomness is needed.
    message.resize(olm_encrypt_message_length(a, plain.size()));
    olm_encrypt(a, plain.data(), plain.size(), nullptr, 0, message.data(), message.size());
    // libolm decrypts in place, destroying its input, as a receiver's copy would be.
    benchmark::DoNotOptimize(
        olm_decrypt(b, 1, message.data(), message.size(), out.data(), out.size()));
  }
}

BENCHMARK(BM_OlmEncryptDecrypt);
BENCHMARK(BM_OlmEncryptDecrypt_baseline);

}  // namespace

int main(int argc, char** argv) {
  return vel::bench::run_with_ratios(argc, argv, "libolm");
}
