// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "ec_point.h"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "key_encoding.h"

namespace qkg {

namespace {

// In every head of the curve table: SEQUENCE, SEQUENCE, then id-ecPublicKey
// (06 07 ...), then the curve's OBJECT IDENTIFIER.
constexpr size_t kOidAt = 4 + 9;

}  // namespace

// Cuts the identifier out of the curve's ready-made head. at[1] is the DER length byte and the 2
// covers tag and length: for prime256v1, 06 08 gives 10 bytes.
std::string CurveOidDer(const Curve &curve) {
  const unsigned char *at = curve.spkiHead + kOidAt;
  return std::string(reinterpret_cast<const char *>(at), static_cast<size_t>(at[1]) + 2);
}

const Curve *CurveByOidDer(const std::string &der) {
  // Compares the complete encoding, tag and length included, so a bare value or trailing bytes do
  // not match. The result points into kCurves and must not be freed.
  for (const Curve &curve : kCurves)
    if (CurveOidDer(curve) == der) return &curve;
  return nullptr;
}

PkeyPtr PublicKeyFromPoint(const Curve &curve, const std::string &xy) {
  // Exact size, 64 bytes for a 32-byte coordinate; a leading 04 makes it 65 and is refused.
  if (xy.size() != 2 * curve.coordinateSize) return nullptr;
  std::string der(reinterpret_cast<const char *>(curve.spkiHead), curve.spkiHeadSize);
  der += xy;
  std::string checked;
  // The engine's point check, before the library is handed the key.
  if (!EcPointFromSpki(curve, reinterpret_cast<const unsigned char *>(der.data()), der.size(), &checked))
    return nullptr;
  // From its parameters, not through the decoder chain that d2i_PUBKEY runs.
  std::string point = "\x04" + xy;
  // The params hold pointers, not copies, so point and the curve's name must stay alive until
  // EVP_PKEY_fromdata returns.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char *>(curve.libraryName), 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, &point[0], point.size()),
      OSSL_PARAM_construct_end(),
  };
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY *key = nullptr;
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) <= 0)
    return nullptr;
  return PkeyPtr(key);
}

bool PublicKeyPem(const Curve &curve, const std::string &xy, std::string *pem) {
  std::string der(reinterpret_cast<const char *>(curve.spkiHead), curve.spkiHeadSize);
  der += xy;
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio(bio.get(), "PUBLIC KEY", "", reinterpret_cast<const unsigned char *>(der.data()),
                            static_cast<long>(der.size())) <= 0)
    return false;
  char *data = nullptr;
  // data points into the BIO's own memory, so the text is copied before bio is freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  if (size <= 0 || data == nullptr) return false;
  pem->assign(data, static_cast<size_t>(size));
  return true;
}

bool VerifyRawEcdsa(const Curve &curve, const std::string &xy, const unsigned char *digest, size_t digestSize,
                    const unsigned char *signature, size_t signatureSize) {
  const size_t half = curve.coordinateSize;
  // Must come before the reads below, which take half bytes at signature and half more behind
  // them.
  if (signatureSize != 2 * half) return false;
  PkeyPtr key = PublicKeyFromPoint(curve, xy);
  if (!key) return false;
  EcdsaSigPtr sig(ECDSA_SIG_new());
  BnPtr r(BN_bin2bn(signature, static_cast<int>(half), nullptr));
  BnPtr s(BN_bin2bn(signature + half, static_cast<int>(half), nullptr));
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) return false;
  // ECDSA_SIG_set0 took both numbers over on success. Without the releases they would be freed
  // twice; on failure the BnPtrs still free them.
  r.release();
  s.release();
  unsigned char *der = nullptr;
  const int derSize = i2d_ECDSA_SIG(sig.get(), &der);
  if (derSize <= 0) return false;
  OsslBytesPtr owned(der);
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  // EVP_PKEY_verify expects the DER form and does no hashing. It returns 0 for a mismatch and may
  // return a negative value on error, so just 1 counts as valid.
  return ctx && EVP_PKEY_verify_init(ctx.get()) > 0 &&
         EVP_PKEY_verify(ctx.get(), der, static_cast<size_t>(derSize), digest, digestSize) == 1;
}

}  // namespace qkg
