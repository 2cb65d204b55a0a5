/*
 * Builds a two-certificate chain in memory with OpenSSL and returns it as PEM text. new_cert makes
 * both kinds: without an issuer the certificate signs itself as the CA, with one it becomes the
 * server's leaf. The CA has to exist first, because the leaf takes its issuer name, key identifier
 * and signature from it. A failed step ends in check, which throws, so no partial chain is
 * returned.
 */
#include "devserver/tls.hpp"

#include <memory>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace vel::devserver {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;
using Bio = std::unique_ptr<BIO, BioFree>;

void check(bool ok, const char* what) {
  if (!ok)
    throw std::runtime_error(std::string("making the test certificates failed: ") + what);
}

Pkey new_key() {
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// The context tells OpenSSL where computed values come from: "hash" uses cert's public key and
// "keyid:always" the issuer's subject key identifier, so these must be set before the call that
// needs them.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "certificate extension");
  const int ok = X509_add_ext(cert, ext, -1);
  // X509_add_ext stores a copy, so this one is freed here, before check can throw.
  X509_EXTENSION_free(ext);
  check(ok == 1, "adding an extension");
}

Cert new_cert(const char* common_name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
              bool is_ca) {
  Cert cert(X509_new());
  check(cert != nullptr, "certificate allocation");
  // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
  check(X509_set_version(cert.get(), 2) == 1, "version");

  // A random 64-bit serial, so that certificates of two runs never collide.
  BIGNUM* serial = BN_new();
  check(serial != nullptr && BN_rand(serial, 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1,
        "serial");
  // Writes into the serial the certificate already owns, so the result must not be freed; only the
  // BIGNUM is ours.
  ASN1_INTEGER* asn = BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()));
  BN_free(serial);
  check(asn != nullptr, "serial");

  // Back-dated by an hour so that small clock differences never matter.
  check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "validity");
  check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24L * 3600) != nullptr, "validity");
  check(X509_set_pubkey(cert.get(), key) == 1, "public key");

  X509_NAME* name = X509_get_subject_name(cert.get());
  check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Veyra development"), -1,
                                   -1, 0) == 1,
        "subject");
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                                   0) == 1,
        "subject");
  // With no issuer the certificate is its own signer, so its subject must be complete before it is
  // copied as the issuer name.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1, "issuer");

  add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (is_ca) {
    // pathlen:0 lets this CA sign leaf certificates but no further CA below it.
    add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_ext(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  }

  // Signing comes last because the signature covers the fields and extensions set above. X509_sign
  // returns the signature's length, hence the test for more than 0.
  check(X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0,
        "signing");
  return cert;
}

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  // data points into the BIO's own buffer, so the text is copied out before the caller's Bio frees
  // it.
  const long len = BIO_get_mem_data(bio, &data);
  check(len >= 0, "PEM output");
  return std::string(data, static_cast<std::size_t>(len));
}

std::string cert_pem(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  check(bio != nullptr && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM output");
  return bio_text(bio.get());
}

std::string key_pem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  check(bio != nullptr &&
            PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM output");
  return bio_text(bio.get());
}

}  // namespace

// The CA's private key is dropped on return, so nothing more can be signed under this CA.
TestPki make_test_pki() {
  Pkey ca_key = new_key();
  Cert ca = new_cert("Veyra development CA", ca_key.get(), nullptr, nullptr, true);
  Pkey server_key = new_key();
  Cert server = new_cert("localhost", server_key.get(), ca.get(), ca_key.get(), false);
  return TestPki{cert_pem(ca.get()), cert_pem(server.get()), key_pem(server_key.get())};
}

}  // namespace vel::devserver
