// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
// ECDSA over a caller's digest, handed out as raw r||s.
#include <openssl/ec.h>

#include "ec_crypto.h"
#include "ossl_ptr.h"

namespace {

// 1 valid, 0 invalid, below 0 error, as the library reports it. No digest is
// set on the context, so the digest is used as given.
int VerifyDer(EVP_PKEY *key, const unsigned char *der, size_t derLength, const unsigned char *digest,
              size_t digestLength) {
  qkg::PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) <= 0) return -1;
  return EVP_PKEY_verify(ctx.get(), der, derLength, digest, digestLength);
}

// Verifies the decoded signature as the library re-encodes it, so only a
// well-formed (r, s) pair can count as valid.
int VerifyDecoded(EVP_PKEY *key, const ECDSA_SIG *sig, const unsigned char *digest, size_t digestLength) {
  unsigned char *der = nullptr;
  const int derLength = i2d_ECDSA_SIG(sig, &der);
  if (derLength <= 0) return -1;
  qkg::OsslBytesPtr owned(der);
  return VerifyDer(key, der, static_cast<size_t>(derLength), digest, digestLength);
}

}  // namespace

int EC_Crypto::sign(unsigned char *digest, size_t digestLength, unsigned char **signature,
                    size_t *signatureLength, EVP_PKEY *key) {
  const bool isEc = key && EVP_PKEY_is_a(key, "EC");
  const int maxDerLength = isEc ? EVP_PKEY_get_size(key) : 0;
  // r and s are padded to the order's size: 32 bytes on the 256-bit curves, 48 on the 384-bit ones.
  const int orderBytes = isEc ? (EVP_PKEY_get_bits(key) + 7) / 8 : 0;
  if (maxDerLength <= 0 || orderBytes <= 0) {
    MessageOut("Error: determining signing buffer length fails \n", MSG_ERROR);
    return -1;
  }
  qkg::OsslBytesPtr buffer(static_cast<unsigned char *>(OPENSSL_malloc(maxDerLength)));
  if (!buffer) {
    MessageOut("Error: allocating signature buffer fails \n", MSG_ERROR);
    return -1;
  }
  if (!digest) {
    MessageOut("Error: invalid hash pointer \n", MSG_ERROR);
    return -1;
  }
  size_t derLength = static_cast<size_t>(maxDerLength);
  {
    qkg::PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
        EVP_PKEY_sign(ctx.get(), buffer.get(), &derLength, digest, digestLength) <= 0) {
      MessageOut("Error: Creating ECDSA signature fails!\n", MSG_ERROR);
      return -1;
    }
  }
  unsigned char *out = buffer.release();
  *signature = out;
  *signatureLength = derLength;
  MessageOut("ECDSA signature generated.\n", MSG_INFO);

  const int firstCheck = VerifyDer(key, out, derLength, digest, digestLength);
  MessageOut("Signature verification: ", MSG_INFO);
  if (firstCheck == 1)
    MessageOut("SUCCESS \n", MSG_SUCCESS);
  else if (firstCheck == 0)
    MessageOut("Incorrect signature!\n", MSG_ERROR);
  else
    MessageOut("Error occurred during signature verification!\n", MSG_ERROR);

  const unsigned char *cursor = out;
  qkg::EcdsaSigPtr decoded(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(derLength)));
  const BIGNUM *r = nullptr;
  const BIGNUM *s = nullptr;
  if (decoded) ECDSA_SIG_get0(decoded.get(), &r, &s);
  const int result = decoded ? VerifyDecoded(key, decoded.get(), digest, digestLength) : -1;

  // The DER form is at least as long as r||s, so the raw form fits in place.
  const size_t rawLength = 2 * static_cast<size_t>(orderBytes);
  if (!decoded || rawLength > static_cast<size_t>(maxDerLength) ||
      BN_bn2binpad(r, out, orderBytes) != orderBytes ||
      BN_bn2binpad(s, out + orderBytes, orderBytes) != orderBytes) {
    OPENSSL_free(out);
    *signature = nullptr;
    *signatureLength = 0;
    return -1;
  }
  *signatureLength = rawLength;
  return result;
}
