// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "crypto.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "digest.h"
#include "key_encoding.h"
#include "ossl_ptr.h"
#include "secure_file.h"

namespace {

const char *Chars(const unsigned char *s) { return reinterpret_cast<const char *>(s); }

QString Text(const unsigned char *s) { return QString::fromUtf8(Chars(s)); }

void PrintReadFailure(const unsigned char *path) {
  MessageOut("Error: Reading Device file fails: ", MSG_ERROR);
  MessageOut(Text(path), MSG_ERROR);
  MessageOut("\n", MSG_ERROR);
}

// Readers must never fall back to asking for a pass phrase on the terminal.
int NoPassphrase(char *, int, int, void *) { return -1; }

// The bytes a memory BIO holds; false when it holds none.
bool MemoryBytes(BIO *bio, const char **data, size_t *size) {
  char *p = nullptr;
  const long n = BIO_get_mem_data(bio, &p);
  if (n <= 0 || p == nullptr) return false;
  *data = p;
  *size = static_cast<size_t>(n);
  return true;
}

// Puts a writer's rendered bytes in place. 1 when written; after the writer's
// message, -1 when the new file could not be made, writeFailureResult when it
// could not be written, flushed or put in place (the old file stays).
int PlaceFile(const unsigned char *path, const char *data, size_t size, mode_t finalMode,
              const char *openFailure, const char *writeFailure, int writeFailureResult) {
  switch (qkg::ReplaceFile(Chars(path), data, size, finalMode)) {
    case qkg::WriteResult::kOk:
      return 1;
    case qkg::WriteResult::kOpenFailed:
      MessageOut(openFailure, MSG_ERROR);
      return -1;
    case qkg::WriteResult::kWriteFailed:
      break;
  }
  MessageOut(writeFailure, MSG_ERROR);
  return writeFailureResult;
}

}  // namespace

Crypto::Crypto() {
  // One call: the library performs each of these steps once per process anyway.
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS |
                          OPENSSL_INIT_ADD_ALL_DIGESTS | OPENSSL_INIT_LOAD_CONFIG,
                      nullptr);
}

int Crypto::GetPubKeyBin(EVP_PKEY *, unsigned char **, size_t *) {
  MessageOut("Not supported operation\n", MSG_ERROR);
  return 0;
}

int Crypto::Buffer_Cleanup(unsigned char *buffer) {
  if (buffer == nullptr) return 0;
  OPENSSL_free(buffer);
  return 1;
}

int Crypto::CalculateDigest(const unsigned char *data, size_t length, unsigned char **digest,
                            size_t *digestLength) {
  if (digest == nullptr || *digest == nullptr || !qkg::Sha256(data, length, *digest)) {
    MessageOut("unknown message digest ", MSG_ERROR);
    return -1;
  }
  if (digestLength != nullptr) *digestLength = qkg::kSha256Size;
  return 1;
}

int Crypto::GetPubKeyDER(EVP_PKEY *key, unsigned char **der, size_t *derLength) {
  *der = nullptr;
  *derLength = 0;
  // One pass that sizes and fills the buffer: each i2d_PUBKEY pass of a
  // provider key sets up an encoder, so a separate sizing pass costs double.
  unsigned char *encoded = nullptr;
  const int length = key != nullptr ? i2d_PUBKEY(key, &encoded) : 0;
  if (length == 0) {
    OPENSSL_free(encoded);
    ERR_clear_error();
    MessageOut("Error: extracting public key fails\n", MSG_ERROR);
    return -1;
  }
  if (length < 0 || encoded == nullptr) {
    ERR_clear_error();
    MessageOut("Error: creating buffer for DER fromat public key fails\n", MSG_ERROR);
    return -1;
  }
  *der = encoded;
  *derLength = static_cast<size_t>(length);
  return 1;
}

int Crypto::GetPubKeyDER(const unsigned char *path, unsigned char **der, size_t *derLength) {
  EVP_PKEY *read = nullptr;
  if (ReadPubKey(path, &read) != 1) {
    MessageOut("Error: reading public key fails\n", MSG_ERROR);
    return -1;
  }
  const qkg::PkeyPtr key(read);
  return GetPubKeyDER(key.get(), der, derLength);
}

int Crypto::GetHashPubKey(EVP_PKEY *key, unsigned char **digest, size_t *digestLength) {
  unsigned char *raw = nullptr;
  size_t rawLength = 0;
  const int extracted = GetPubKeyBin(key, &raw, &rawLength);
  const qkg::OsslBytesPtr owned(raw);
  if (extracted != 1) {
    std::cout << "Error: converting public Key to DER Format fails " << '\n';
    return -1;
  }
  if (CalculateDigest(raw, rawLength, digest, digestLength) != 1) {
    MessageOut("Error : calculating public Key (DER Format) hash fails\n", MSG_ERROR);
    return -1;
  }
  return 1;
}

int Crypto::ReadPubKey(const unsigned char *path, EVP_PKEY **key) {
  std::FILE *file = path != nullptr ? std::fopen(Chars(path), "rb") : nullptr;
  if (file == nullptr) {
    PrintReadFailure(path);
    return -1;
  }
  // What PEM_read_PUBKEY reads ("PUBLIC KEY", PKCS#1 "RSA PUBLIC KEY", the
  // first such block it can decode), by the fast path of key_encoding.h
  // where that applies.
  EVP_PKEY *read = qkg::ReadPublicKey(file, NoPassphrase);
  std::fclose(file);
  if (read == nullptr) {
    MessageOut("Error: reading public key file fails\n", MSG_ERROR);
    return -1;
  }
  *key = read;
  return 1;
}

int Crypto::ReadPrvKey(const unsigned char *path, EVP_PKEY **key) {
  const qkg::BioPtr bio(path != nullptr ? BIO_new_file(Chars(path), "rb") : nullptr);
  if (!bio) {
    ERR_clear_error();
    PrintReadFailure(path);
    return -1;
  }
  *key = PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr);
  if (*key == nullptr) {
    ERR_clear_error();
    MessageOut("Error: reading private key file fails\n", MSG_ERROR);
    return -1;
  }
  return 1;
}

int Crypto::ReadEncPrvKey(const unsigned char *path, EVP_PKEY **key, const unsigned char *password) {
  *key = nullptr;
  const qkg::BioPtr bio(path != nullptr ? BIO_new_file(Chars(path), "rb") : nullptr);
  if (!bio) {
    ERR_clear_error();
    PrintReadFailure(path);
    return -1;
  }
  *key = password != nullptr
             ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<unsigned char *>(password))
             : PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr);
  if (*key == nullptr) {
    ERR_clear_error();
    MessageOut("Error: reading encrypted private key file fails\n", MSG_ERROR);
    return -1;
  }
  return 1;
}

int Crypto::SavePrvKey(const unsigned char *path, EVP_PKEY *key) {
  // A key in the clear: the secure-memory BIO wipes its buffer when freed.
  const qkg::BioPtr bio(BIO_new(BIO_s_secmem()));
  const char *data = nullptr;
  size_t size = 0;
  if (!bio || key == nullptr ||
      PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      !MemoryBytes(bio.get(), &data, &size)) {
    ERR_clear_error();
    MessageOut("Error: writing Key fails\n", MSG_ERROR);
    return -1;
  }
  return PlaceFile(path, data, size, qkg::kPlainPrivateKeyMode, "Error: creating Key File fails\n",
                   "Error: writing Key fails\n", -1);
}

int Crypto::SaveEncPrvKey(const unsigned char *path, EVP_PKEY *key, const unsigned char *password,
                          const EVP_CIPHER *cipher) {
  // Without a cipher the library would write the key in the clear, and
  // without a password it would ask on the terminal: both are refused.
  const qkg::BioPtr bio(BIO_new(BIO_s_mem()));
  const char *data = nullptr;
  size_t size = 0;
  if (!bio || key == nullptr || cipher == nullptr || password == nullptr ||
      PEM_write_bio_PrivateKey(bio.get(), key, cipher, nullptr, 0, nullptr,
                               const_cast<unsigned char *>(password)) != 1 ||
      !MemoryBytes(bio.get(), &data, &size)) {
    ERR_clear_error();
    MessageOut("Error: writing encrypted private Key fails\n", MSG_ERROR);
    return -1;
  }
  return PlaceFile(path, data, size, qkg::kPrivateKeyMode, "Error: creating Key File fails\n",
                   "Error: writing encrypted private Key fails\n", -1);
}

int Crypto::SavePubKey(const unsigned char *path, EVP_PKEY *key) {
  const qkg::BioPtr bio(BIO_new(BIO_s_mem()));
  const char *data = nullptr;
  size_t size = 0;
  // Keys the fast path of key_encoding.h recognises are encoded directly (the
  // same bytes as the library's encoder, at a tenth of the cost); all others
  // take the encoder.
  std::string der;
  const bool direct = qkg::EcSpkiDer(key, &der);
  const bool rendered = bio && key != nullptr &&
                        (direct ? PEM_write_bio(bio.get(), PEM_STRING_PUBLIC, "",
                                                reinterpret_cast<const unsigned char *>(der.data()),
                                                static_cast<long>(der.size())) > 0
                                : PEM_write_bio_PUBKEY(bio.get(), key) == 1);
  if (!rendered || !MemoryBytes(bio.get(), &data, &size)) {
    ERR_clear_error();
    MessageOut("Error: writing key fails\n", MSG_ERROR);
    return 0;
  }
  return PlaceFile(path, data, size, qkg::kPublicKeyMode, "Error: creating key file fails\n",
                   "Error: writing key fails\n", 0);
}

int Crypto::SaveHashPubKey(EVP_PKEY *key, const unsigned char *path) {
  constexpr size_t kDigestBuffer = 512;
  constexpr size_t kDigestSize = 32;
  const qkg::OsslBytesPtr buffer(static_cast<unsigned char *>(OPENSSL_malloc(kDigestBuffer)));
  if (!buffer) {
    MessageOut("Error: allocating buffer for PubKey hash fails\n", MSG_ERROR);
    return -1;
  }
  unsigned char *digest = buffer.get();
  size_t digestLength = 0;
  if (GetHashPubKey(key, &digest, &digestLength) != 1) {
    MessageOut("Error: calculating PubKey hash fails\n", MSG_ERROR);
    return -1;
  }
  if (qkg::ReplaceFile(Chars(path), digest, kDigestSize, qkg::kKeyHashMode) != qkg::WriteResult::kOk) {
    PrintReadFailure(path);
    return -1;
  }
  return 1;
}

int Crypto::SaveHashTableHash(const unsigned char *data, int length, const unsigned char *path) {
  const bool valid = length >= 0 && (data != nullptr || length == 0);
  if (!valid || qkg::ReplaceFile(Chars(path), data, static_cast<size_t>(valid ? length : 0),
                                 qkg::kTableHashMode) != qkg::WriteResult::kOk) {
    MessageOut("Error: Creating file fails: ", MSG_ERROR);
    MessageOut(Text(path), MSG_ERROR);
    MessageOut("\n", MSG_ERROR);
    return -1;
  }
  return 1;
}
