// A throwaway certificate authority for loopback TLS servers in tests: keys and certificates
// made in memory, as PEM text.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace testpki {

struct KeyCert {
  std::string key_pem, cert_pem;
};

inline std::string pem_of_key(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

inline std::string pem_of_cert(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

inline void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  ASSERT_NE(ext, nullptr);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `cn` with the subject alternative names `san`, signed by `issuer` (itself
// when none), valid for a day.
inline void make_cert(const char* cn, const char* san, EVP_PKEY* issuer_key, X509* issuer, bool ca, EVP_PKEY** key_out,
               X509** cert_out) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial + std::time(nullptr));
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509* signer = issuer ? issuer : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  add_ext(cert, signer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
  if (ca) add_ext(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  if (san) add_ext(cert, signer, NID_subject_alt_name, san);
  X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256());
  *key_out = key;
  *cert_out = cert;
}

// A throwaway authority and one server certificate for the given names.
struct Pki {
  std::string ca_pem;
  KeyCert server;
  explicit Pki(const char* server_san) {
    EVP_PKEY *ca_key = nullptr, *key = nullptr;
    X509 *ca = nullptr, *cert = nullptr;
    make_cert("test authority", nullptr, nullptr, nullptr, true, &ca_key, &ca);
    make_cert("test server", server_san, ca_key, ca, false, &key, &cert);
    ca_pem = pem_of_cert(ca);
    server = {pem_of_key(key), pem_of_cert(cert)};
    X509_free(cert);
    X509_free(ca);
    EVP_PKEY_free(key);
    EVP_PKEY_free(ca_key);
  }
};

}  // namespace testpki
