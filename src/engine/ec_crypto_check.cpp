// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
// The pairwise test of a key pair just made: its private key, opened from the
// bytes made for its file, holds the public key made for the other files and
// signs for it.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "curves.h"
#include "digest.h"
#include "ec_crypto.h"
#include "ossl_ptr.h"

namespace {

// Signed and verified by nothing else: a signature made here cannot stand
// for one over any data of a device.
constexpr char kCheckMessage[] = "quorix-keygen: pairwise check of a key pair just made, v1";

constexpr char kEncryptedLabel[] = "-----BEGIN ENCRYPTED PRIVATE KEY-----\n";

// The public key xy on curve, as the library reads a public-key file of it.
qkg::PkeyPtr PublicKeyOf(const qkg::Curve &curve, const std::string &xy) {
  if (xy.size() != 2 * curve.coordinateSize) return nullptr;
  std::string der(reinterpret_cast<const char *>(curve.spkiHead), curve.spkiHeadSize);
  der += xy;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
  qkg::PkeyPtr key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  if (!key || p != reinterpret_cast<const unsigned char *>(der.data()) + der.size()) return nullptr;
  return key;
}

bool SignsFor(EVP_PKEY *privateKey, EVP_PKEY *publicKey) {
  unsigned char digest[qkg::kSha256Size];
  if (!qkg::Sha256(kCheckMessage, sizeof kCheckMessage - 1, digest)) return false;
  const int maxLength = EVP_PKEY_get_size(privateKey);
  if (maxLength <= 0) return false;
  std::vector<unsigned char> signature(static_cast<size_t>(maxLength));
  size_t length = signature.size();
  const qkg::PkeyCtxPtr sign(EVP_PKEY_CTX_new(privateKey, nullptr));
  if (!sign || EVP_PKEY_sign_init(sign.get()) <= 0 ||
      EVP_PKEY_sign(sign.get(), signature.data(), &length, digest, sizeof digest) <= 0)
    return false;
  const qkg::PkeyCtxPtr verify(EVP_PKEY_CTX_new(publicKey, nullptr));
  return verify && EVP_PKEY_verify_init(verify.get()) > 0 &&
         EVP_PKEY_verify(verify.get(), signature.data(), length, digest, sizeof digest) == 1;
}

}  // namespace

int EC_Crypto::CheckKeyPair(const std::string &privatePem, const unsigned char *password,
                            const std::string &xy) {
  const qkg::Curve *curve = qkg::CurveByNid(curve_);
  // Only an encrypted key counts: a key in the clear would open with any
  // password.
  if (curve == nullptr || password == nullptr || privatePem.size() > static_cast<size_t>(INT_MAX) ||
      privatePem.compare(0, sizeof kEncryptedLabel - 1, kEncryptedLabel) != 0)
    return -1;
  const qkg::BioPtr bio(BIO_new_mem_buf(privatePem.data(), static_cast<int>(privatePem.size())));
  const qkg::PkeyPtr privateKey(
      bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<unsigned char *>(password))
          : nullptr);
  const qkg::PkeyPtr publicKey = PublicKeyOf(*curve, xy);
  bool holds = privateKey && publicKey;
  if (holds) {
    // The point of the opened key, on its own curve, against the one made.
    unsigned char *point = nullptr;
    const size_t length = EVP_PKEY_get1_encoded_public_key(privateKey.get(), &point);
    const qkg::OsslBytesPtr owned(point);
    holds = point != nullptr && length == 1 + xy.size() && point[0] == POINT_CONVERSION_UNCOMPRESSED &&
            std::memcmp(point + 1, xy.data(), xy.size()) == 0 && SignsFor(privateKey.get(), publicKey.get());
  }
  ERR_clear_error();
  return holds ? 1 : -1;
}
