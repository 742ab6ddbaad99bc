#pragma once
// Key material for the checker's unit tests, made in memory with OpenSSL's
// own writers, independent of the engine and of the checker.
#include <string>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "test_support.h"
#include "ossl_ptr.h"

namespace keys {

/// A new EC key on the curve with OpenSSL's name ("prime256v1", "secp384r1", ...).
inline qkg::PkeyPtr Generate(const char *curve) { return qkg::PkeyPtr(EVP_EC_gen(curve)); }

inline std::string Drain(BIO *bio) {
  char *data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

inline std::string PublicPem(EVP_PKEY *key) {
  const qkg::BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PUBKEY(bio.get(), key);
  return Drain(bio.get());
}

/// PKCS#8 EncryptedPrivateKeyInfo, PBES2 with cipher, as the generator writes it.
inline std::string EncryptedPem(EVP_PKEY *key, const EVP_CIPHER *cipher, const std::string &password) {
  const qkg::BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PKCS8PrivateKey(bio.get(), key, cipher, password.data(), static_cast<int>(password.size()),
                                nullptr, nullptr);
  return Drain(bio.get());
}

/// Any PEM block.
inline std::string Pem(const char *label, const std::string &der) {
  const qkg::BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio(bio.get(), label, "", reinterpret_cast<const unsigned char *>(der.data()),
                static_cast<long>(der.size()));
  return Drain(bio.get());
}

/// The DER inside the first PEM block of text.
inline std::string Der(const std::string &text) {
  const qkg::BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  char *name = nullptr, *header = nullptr;
  unsigned char *data = nullptr;
  long length = 0;
  std::string der;
  if (PEM_read_bio(bio.get(), &name, &header, &data, &length) == 1)
    der.assign(reinterpret_cast<const char *>(data), static_cast<size_t>(length));
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(data);
  return der;
}

inline std::string XY(EVP_PKEY *key) { return test::RawXY(key); }

}  // namespace keys
