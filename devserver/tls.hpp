// A throw-away certificate authority and a server certificate signed by it,
// made in memory at start-up so that clients can verify wss:// against the CA
// without turning verification off.
#pragma once

#include <string>

namespace vel::devserver {

struct TestPki {
  std::string ca_pem;    // the CA certificate, for the client's trust store
  std::string cert_pem;  // the server certificate (localhost and 127.0.0.1)
  std::string key_pem;   // the server certificate's private key
};

// Fresh P-256 keys, a CA valid for a day and a server certificate for the DNS
// name "localhost" and the address 127.0.0.1. Throws std::runtime_error when
// OpenSSL fails.
TestPki make_test_pki();

}  // namespace vel::devserver
