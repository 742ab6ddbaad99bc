// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "ec_crypto.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>

#include "curves.h"
#include "key_encoding.h"
#include "ossl_ptr.h"

namespace {

// The curve of the four that an EC key is on, or null (another curve, or
// explicit parameters that name none).
const qkg::Curve *CurveOfKey(EVP_PKEY *key) {
  char group[64];
  size_t groupLength = 0;
  if (!EVP_PKEY_get_group_name(key, group, sizeof group, &groupLength)) {
    ERR_clear_error();
    return nullptr;
  }
  return qkg::CurveByNid(OBJ_txt2nid(group));
}

// X||Y of an EC key on one of the four curves, each at its curve's coordinate
// size, in a buffer from the OpenSSL allocator (the uncompressed point without
// its first byte). Null when the key is not an EC key, is on a curve the
// engine does not know, or its point is not held uncompressed: the raw key is
// 64 or 96 bytes, and no caller can use any other length.
unsigned char *RawPublicPoint(EVP_PKEY *key, size_t *length) {
  if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return nullptr;
  const qkg::Curve *curve = CurveOfKey(key);
  if (curve == nullptr) return nullptr;
  // Works for provider keys and for the legacy keys d2i_PUBKEY makes alike.
  unsigned char *point = nullptr;
  const size_t encoded = EVP_PKEY_get1_encoded_public_key(key, &point);
  qkg::OsslBytesPtr owned(point);
  if (point == nullptr || encoded != 1 + 2 * curve->coordinateSize ||
      point[0] != POINT_CONVERSION_UNCOMPRESSED) {
    ERR_clear_error();
    return nullptr;
  }
  std::memmove(point, point + 1, encoded - 1);
  *length = encoded - 1;
  return owned.release();
}

}  // namespace

EC_Crypto::EC_Crypto() : curve_(0) {}

EC_Crypto::EC_Crypto(int nid) : curve_(nid) {}

int EC_Crypto::SetCurveNID(int nid) {
  curve_ = nid;
  const qkg::Curve *curve = qkg::CurveByNid(nid);
  if (curve == nullptr) {
    MessageOut("Unsupported curve NID!\n", MSG_ERROR);
    fflush(stdout);
    return -1;
  }
  MessageOut(curve->selectedLine, MSG_INFO);
  fflush(stdout);
  return 1;
}

int EC_Crypto::KeyGen(EVP_PKEY **key) {
  if (key == nullptr || qkg::CurveByNid(curve_) == nullptr) return 0;
  // Curve and named-curve encoding go straight onto the key-generation
  // context: a separate parameter generation step adds nothing but time.
  const qkg::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr));
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx.get(), curve_) <= 0 ||
      EVP_PKEY_CTX_set_ec_param_enc(ctx.get(), OPENSSL_EC_NAMED_CURVE) <= 0) {
    ERR_clear_error();
    return 0;
  }
  EVP_PKEY *generated = nullptr;
  if (EVP_PKEY_keygen(ctx.get(), &generated) <= 0) {
    ERR_print_errors_fp(stderr);
    EVP_PKEY_free(generated);
    return 0;
  }
  *key = generated;
  const qkg::PkeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, generated, nullptr));
  if (!check || EVP_PKEY_check(check.get()) != 1) {
    ERR_clear_error();
    return 0;
  }
  return 1;
}

int EC_Crypto::GetPubKeyBin(EVP_PKEY *key, unsigned char **raw, size_t *rawLength) {
  if (qkg::CurveByNid(curve_) == nullptr) {
    // No curve to read the point by: the caller gets the whole encoding.
    unsigned char *der = nullptr;
    size_t derLength = 0;
    const int encoded = GetPubKeyDER(key, &der, &derLength);
    *raw = der;
    *rawLength = derLength;
    return encoded == 1 ? 0 : -1;
  }
  // The point comes straight from the key; no DER round trip is needed.
  size_t length = 0;
  unsigned char *point = RawPublicPoint(key, &length);
  if (point == nullptr) {
    MessageOut("Error: extracting public key fails\n", MSG_ERROR);
    return -1;
  }
  *raw = point;
  *rawLength = length;
  return 1;
}

int EC_Crypto::GetPubKeyBin(const unsigned char *path, unsigned char **raw, size_t *rawLength) {
  // A file of the engine's own curve that the fast path of key_encoding.h
  // recognises: its point straight from the encoding. Anything else is read
  // as ReadPubKey reads it, which also says what is wrong.
  const qkg::Curve *curve = qkg::CurveByNid(curve_);
  std::string xy;
  if (curve != nullptr && qkg::RecognisedPublicPoint(reinterpret_cast<const char *>(path), *curve, &xy)) {
    unsigned char *out = static_cast<unsigned char *>(OPENSSL_malloc(xy.size()));
    if (out != nullptr) {
      std::memcpy(out, xy.data(), xy.size());
      *raw = out;
      *rawLength = xy.size();
      return 1;
    }
  }
  EVP_PKEY *read = nullptr;
  if (ReadPubKey(path, &read) != 1) {
    MessageOut("Error: reading public key fails \n", MSG_ERROR);
    return -1;
  }
  const qkg::PkeyPtr key(read);
  return GetPubKeyBin(key.get(), raw, rawLength);
}

int EC_Crypto::GetPubKeyBinFromFile(const unsigned char *path, unsigned char **raw, size_t *rawLength) {
  return GetPubKeyBin(path, raw, rawLength);
}

int EC_Crypto::GenerateKeys(const unsigned char *privateKeyPath, const unsigned char *publicKeyPath,
                            const unsigned char *hashPath, const unsigned char *password, CIHERTYPE cipher) {
  const EVP_CIPHER *encryption = nullptr;
  switch (cipher) {
    case AES_128_CBC:
      encryption = EVP_aes_128_cbc();
      MessageOut("AES_128_cbc algorithm is selected for private key encryption\n", MSG_INFO);
      break;
    case AES_256_CBC:
      encryption = EVP_aes_256_cbc();
      MessageOut("AES_256_cbc algorithm is selected for private key encryption\n", MSG_INFO);
      break;
  }
  if (encryption == nullptr) {
    MessageOut("Unsupported algorithm selected for private key encryption\n", MSG_INFO);
    return -1;
  }

  const qkg::Curve *curve = qkg::CurveByNid(curve_);
  if (curve == nullptr) {
    MessageOut("Unsupported curve NID!\n", MSG_ERROR);
    fflush(stdout);
    return -1;
  }
  MessageOut(curve->generatingLine, MSG_INFO);

  fflush(stdout);
  EVP_PKEY *generated = nullptr;
  const int made = KeyGen(&generated);
  const qkg::PkeyPtr key(generated);
  if (made != 1) {
    MessageOut("Error occured while generating Keypair! \n", MSG_ERROR);
    return -1;
  }

  fflush(stdout);
  if (SaveEncPrvKey(privateKeyPath, key.get(), password, encryption) != 1) {
    MessageOut("Error occured while creating PEM file!\n", MSG_ERROR);
    return -1;
  }
  MessageOut("Private key PEM file created \n", MSG_INFO);

  if (SavePubKey(publicKeyPath, key.get()) != 1) {
    MessageOut("Error occured while creating public key PEM file!\n", MSG_ERROR);
    return -1;
  }
  MessageOut("Public key PEM file created \n", MSG_INFO);

  if (SaveHashPubKey(key.get(), hashPath) != 1) {
    MessageOut("Error occured while creating public key hash file!\n", MSG_ERROR);
    return -1;
  }
  MessageOut("public key hash file created \n", MSG_INFO);
  fflush(stdout);
  return 1;
}
