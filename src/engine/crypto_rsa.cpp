// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
// The base engine's key-type operations (RSA-4096, PKCS#1 v1.5 over SHA-256)
// and the flows built on the virtual ones.
#include <cstdio>
#include <cstring>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include "crypto.h"
#include "ossl_ptr.h"

namespace {

constexpr int kRsaBits = 4096;
constexpr size_t kDigestBufferSize = 512;
constexpr size_t kSha256Length = 32;

inline void FreeClearBn(BIGNUM *bn) { BN_clear_free(bn); }
// Private factors and exponents are wiped when released.
using SecretBnPtr = std::unique_ptr<BIGNUM, qkg::OsslDeleter<BIGNUM, FreeClearBn>>;

// A null channel falls back to the stdio printer, so the errors are shown even when the BIO could
// not be made. Either printer empties the queue.
void PrintErrorQueue(BIO *channel) {
  if (channel)
    ERR_print_errors(channel);
  else
    ERR_print_errors_fp(stderr);
}

// The library's reason texts start with a generic part; only the rest is shown.
void PrintRsaReason(unsigned long error) {
  const char *reason = ERR_reason_error_string(error);
  if (!reason) return;
  const size_t length = std::strlen(reason);
  MessageOut(QString::fromUtf8(length > 10 ? reason + 10 : reason), MSG_ERROR);
}

void PrintRsaParam(EVP_PKEY *key, const char *param, const char *label) {
  BIGNUM *raw = nullptr;
  // The library allocates the number when raw is null, and this function then owns it. A key
  // without the parameter, such as a public key asked for its factors, leaves null here and prints
  // NULL.
  if (EVP_PKEY_get_bn_param(key, param, &raw) != 1) raw = nullptr;
  SecretBnPtr number(raw);
  char *hex = number ? BN_bn2hex(number.get()) : nullptr;
  if (hex) {
    std::printf("%s = 0x%s\n", label, hex);
    // Wiped before release, because the text may spell out a private factor or exponent;
    // SecretBnPtr covers only the binary number.
    OPENSSL_clear_free(hex, std::strlen(hex));
  } else {
    std::printf("%s = NULL\n", label);
  }
}

}  // namespace

int Crypto::KeyGen(EVP_PKEY **key) {
  qkg::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kRsaBits) <= 0)
    return 0;
  // *key must be null or a valid key on entry. Once filled it belongs to the caller, also when the
  // check below fails and -1 is returned.
  if (EVP_PKEY_keygen(ctx.get(), key) <= 0) {
    ERR_print_errors_fp(stderr);
    return 0;
  }

  qkg::BioPtr channel(BIO_new_fp(stderr, BIO_NOCLOSE));
  qkg::PkeyCtxPtr checkCtx(EVP_PKEY_CTX_new(*key, nullptr));
  // A context that could not be made counts as -1, so it ends in the last branch with the
  // library's errors, not as a key that was judged bad.
  const int check = checkCtx ? EVP_PKEY_check(checkCtx.get()) : -1;
  if (check == 1) {
    MessageOut("RSA key ok \n", MSG_INFO);
    // A good check is not enough: success also needs an empty error queue. Nothing here clears the
    // queue first, so errors left by earlier calls on this thread count too.
    if (ERR_peek_error() == 0) return 1;
    PrintErrorQueue(channel.get());
    return -1;
  }
  if (check == 0) {
    // Peeks first and removes an error only after it was printed. The first error that is not the
    // RSA library's own, or that reports lack of memory, ends the loop and stays in the queue.
    for (unsigned long error = ERR_peek_error();
         error != 0 && !ERR_SYSTEM_ERROR(error) && ERR_GET_LIB(error) == ERR_LIB_RSA &&
         ERR_GET_REASON(error) != ERR_R_MALLOC_FAILURE;
         error = ERR_peek_error()) {
      MessageOut("RSA key error: ", MSG_ERROR);
      PrintRsaReason(error);
      ERR_get_error();
    }
    return -1;
  }
  PrintErrorQueue(channel.get());
  return -1;
}

int Crypto::sign(unsigned char *digest, size_t digestLength, unsigned char **signature,
                 size_t *signatureLength, EVP_PKEY *key) {
  qkg::PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
  if (!ctx) {
    MessageOut("Error: creating signing context fails\n", MSG_ERROR);
    return -1;
  }
  if (EVP_PKEY_sign_init(ctx.get()) <= 0) {
    MessageOut("Error: signing init fails\n", MSG_ERROR);
    return -1;
  }
  if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
    MessageOut("Error: RSA padding fails\n", MSG_ERROR);
    return -1;
  }
  // With the digest named, PKCS#1 v1.5 wraps the 32 bytes in a SHA-256 DigestInfo, and a digest of
  // another length is refused by the signing call below.
  if (EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) <= 0) {
    MessageOut("Error: setting hash algo fails\n", MSG_ERROR);
    return -1;
  }
  size_t length = 0;
  // A null output buffer asks only for the size needed: 512 bytes for a 4096-bit key. The digest
  // is not read yet, so a null one gets past this call and is caught further down.
  if (EVP_PKEY_sign(ctx.get(), nullptr, &length, digest, digestLength) <= 0) {
    MessageOut("Error: determining signing buffer length fails\n", MSG_ERROR);
    return -1;
  }
  qkg::OsslBytesPtr buffer(static_cast<unsigned char *>(OPENSSL_malloc(length)));
  if (!buffer) {
    MessageOut("Error: allocating signature buffer fails\n", MSG_ERROR);
    return -1;
  }
  if (!digest) {
    MessageOut("Error: unvalid hash pointer \n", MSG_ERROR);
    return -1;
  }
  // length goes in as the buffer's capacity and comes out as the number of bytes written.
  if (EVP_PKEY_sign(ctx.get(), buffer.get(), &length, digest, digestLength) <= 0) {
    MessageOut("Error: creating signature fails\n", MSG_ERROR);
    return -1;
  }
  *signature = buffer.release();
  *signatureLength = length;
  // The caller owns the signature from here on, so a failed check below returns 0 without taking
  // it back.
  MessageOut("signature generated\n", MSG_INFO);

  // A new verify operation starts from the key's defaults, so the signing
  // settings are applied again before the check.
  const bool verified = EVP_PKEY_verify_init(ctx.get()) > 0 &&
                        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) > 0 &&
                        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) > 0 &&
                        EVP_PKEY_verify(ctx.get(), *signature, length, digest, digestLength) == 1;
  MessageOut("signature verification: ", MSG_INFO);
  if (verified) {
    MessageOut("SUCCESS \n", MSG_SUCCESS);
    return 1;
  }
  MessageOut("FAIL \n", MSG_ERROR);
  return 0;
}

int Crypto::GenerateSignature(const unsigned char *data, size_t length, const unsigned char *privateKeyPath,
                              const unsigned char *password, unsigned char **signature,
                              size_t *signatureLength) {
  MessageOut("Reading Private Key File... \n", MSG_INFO);
  EVP_PKEY *raw = nullptr;
  const int read = ReadEncPrvKey(privateKeyPath, &raw, password);
  // Owned before the result is looked at, so every return below frees the key.
  qkg::PkeyPtr key(raw);
  if (read != 1) {
    MessageOut("Error: reading private key file fails\n", MSG_ERROR);
    return -1;
  }
  qkg::OsslBytesPtr digest(static_cast<unsigned char *>(OPENSSL_malloc(kDigestBufferSize)));
  if (!digest) {
    MessageOut("Error: allocating signature buffer fails \n", MSG_ERROR);
    return -1;
  }
  // CalculateDigest takes the address of a pointer; a plain copy serves for that while digest
  // keeps the ownership.
  unsigned char *digestBuffer = digest.get();
  size_t digestLength = 0;
  if (CalculateDigest(data, length, &digestBuffer, &digestLength) != 1) return -1;
  // Only 1 counts as success. When sign returns 0, its signature is already in *signature, and the
  // caller has to free it although this flow returns -1.
  if (sign(digestBuffer, kSha256Length, signature, signatureLength, key.get()) != 1) {
    MessageOut("Error: signing fails \n", MSG_ERROR);
    return -1;
  }
  std::fflush(stdout);
  return 1;
}

int Crypto::GenerateKeys(const unsigned char *privateKeyPath, const unsigned char *publicKeyPath,
                         const unsigned char *hashPath, const unsigned char *password, CIHERTYPE cipher) {
  const EVP_CIPHER *evpCipher = nullptr;
  switch (cipher) {
    case AES_128_CBC:
      evpCipher = EVP_aes_128_cbc();
      MessageOut("AES_128_cbc algorithm is selected for private key encription\n", MSG_INFO);
      break;
    case AES_256_CBC:
      evpCipher = EVP_aes_256_cbc();
      MessageOut("AES_256_cbc algorithm is selected for private key encription\n", MSG_INFO);
      break;
    default:
      MessageOut("Unsupported algorithm selected for private key encription\n", MSG_INFO);
      return -1;
  }
  MessageOut("Generating RSA private key... \n", MSG_ERROR);

  std::fflush(stdout);
  EVP_PKEY *raw = nullptr;
  const int generated = KeyGen(&raw);
  // KeyGen can return -1 and still hand out a key, so the key is owned before the result is
  // tested.
  qkg::PkeyPtr key(raw);
  if (generated != 1) {
    MessageOut("Error: fail occured while generating RSA private key\n", MSG_ERROR);
    return -1;
  }

  std::fflush(stdout);
  MessageOut("Saving RSA private key...\n", MSG_INFO);
  if (SaveEncPrvKey(privateKeyPath, key.get(), password, evpCipher) != 1) {
    MessageOut("Error: creating PEM file fails\n", MSG_ERROR);
    return -1;
  }
  MessageOut("Private key PEM file created\n", MSG_INFO);
  // The private key has already been saved at this point, and a failure here does not undo that.
  if (SavePubKey(publicKeyPath, key.get()) != 1) {
    MessageOut("Error: creating Pubkey.pem fails\n", MSG_ERROR);
    return -1;
  }
  MessageOut("Public key PEM file created\n", MSG_INFO);
  // The base engine has no raw public key, so this step reports and writes
  // nothing; an EC_Crypto reached through the base type does write the file.
  SaveHashPubKey(key.get(), hashPath);

  key.reset();
  MessageOut("Key generation done\n", MSG_INFO);
  std::fflush(stdout);
  return 1;
}

void Crypto::DisplayRSAKeyParams(EVP_PKEY *key) {
  // The test EVP_PKEY_get1_RSA makes: the key's type is RSA or RSA-PSS.
  const int type = key ? EVP_PKEY_get_id(key) : EVP_PKEY_NONE;
  if (type != EVP_PKEY_RSA && type != EVP_PKEY_RSA_PSS) {
    std::printf("Error: EVP_PKEY_get1_RSA failed\n");
    return;
  }
  // A public key has no p, q or d; their lines are still printed, as NULL, so a key that gets here
  // gives five lines either way.
  PrintRsaParam(key, OSSL_PKEY_PARAM_RSA_FACTOR1, "p");
  PrintRsaParam(key, OSSL_PKEY_PARAM_RSA_FACTOR2, "q");
  PrintRsaParam(key, OSSL_PKEY_PARAM_RSA_N, "n");
  PrintRsaParam(key, OSSL_PKEY_PARAM_RSA_E, "e");
  PrintRsaParam(key, OSSL_PKEY_PARAM_RSA_D, "d");
  std::fflush(stdout);
}
