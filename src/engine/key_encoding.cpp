// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "key_encoding.h"

#include <climits>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include "ossl_ptr.h"
#include "pem_block.h"

namespace qkg {

namespace {

inline void CloseFile(FILE *file) { std::fclose(file); }
using FilePtr = std::unique_ptr<FILE, OsslDeleter<FILE, CloseFile>>;

// A text parameter of key equal to expected. The key's own settings decide
// what the library's encoder writes: the curve's identifier or its explicit
// parameters, and the point in uncompressed, compressed or hybrid form.
bool HasTextParam(EVP_PKEY *key, const char *name, const char *expected) {
  char value[64];
  size_t length = 0;
  if (!EVP_PKEY_get_utf8_string_param(key, name, value, sizeof value, &length)) {
    ERR_clear_error();
    return false;
  }
  return std::strcmp(value, expected) == 0;
}

bool IsRegularFile(FILE *file) {
  struct stat status;
  return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

// The first PEM block of bio when it is labelled "PUBLIC KEY" and has no
// headers (a header asks the library for more than decoding the body).
bool FirstPublicKeyBlock(BIO *bio, std::string *der) {
  PemBlock block;
  if (bio == nullptr || !ReadPemBlock(bio, &block) || block.label != PEM_STRING_PUBLIC || block.headers)
    return false;
  *der = std::move(block.der);
  return true;
}

bool FirstPublicKeyBlock(FILE *file, std::string *der) {
  const BioPtr bio(BIO_new_fp(file, BIO_NOCLOSE));
  return FirstPublicKeyBlock(bio.get(), der);
}

const unsigned char *Data(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

}  // namespace

bool EcSpkiDer(EVP_PKEY *key, std::string *der) {
  if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_EC ||
      !HasTextParam(key, OSSL_PKEY_PARAM_EC_ENCODING, OSSL_PKEY_EC_ENCODING_GROUP) ||
      !HasTextParam(key, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                    OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_UNCOMPRESSED))
    return false;
  char group[64];
  size_t groupLength = 0;
  if (!EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &groupLength)) {
    ERR_clear_error();
    return false;
  }
  const Curve *curve = CurveByNid(OBJ_txt2nid(group));
  if (curve == nullptr) return false;
  unsigned char *point = nullptr;
  const size_t length = EVP_PKEY_get1_encoded_public_key(key, &point);
  const OsslBytesPtr owned(point);
  if (point == nullptr || length != 1 + 2 * curve->coordinateSize ||
      point[0] != POINT_CONVERSION_UNCOMPRESSED) {
    ERR_clear_error();
    return false;
  }
  der->assign(reinterpret_cast<const char *>(curve->spkiHead), curve->spkiHeadSize);
  der->append(reinterpret_cast<const char *>(point) + 1, length - 1);
  return true;
}

const Curve *EcSpkiCurve(const unsigned char *der, size_t size) {
  for (const Curve &curve : kCurves)
    if (size == curve.spkiHeadSize + 2 * curve.coordinateSize &&
        std::memcmp(der, curve.spkiHead, curve.spkiHeadSize) == 0)
      return &curve;
  return nullptr;
}

bool EcPointFromSpki(const Curve &curve, const unsigned char *der, size_t size, std::string *xy) {
  if (EcSpkiCurve(der, size) != &curve) return false;
  // The point, 04 included, must lie on the curve, as the full decoder checks.
  const GroupPtr group(EC_GROUP_new_by_curve_name(curve.nid));
  const PointPtr point(group ? EC_POINT_new(group.get()) : nullptr);
  const unsigned char *encoded = der + curve.spkiHeadSize - 1;
  if (!point ||
      EC_POINT_oct2point(group.get(), point.get(), encoded, 1 + 2 * curve.coordinateSize, nullptr) != 1) {
    ERR_clear_error();
    return false;
  }
  xy->assign(reinterpret_cast<const char *>(encoded) + 1, 2 * curve.coordinateSize);
  return true;
}

EVP_PKEY *ReadPublicKey(FILE *file, pem_password_cb *passphrase) {
  // Only a regular file can be read twice: a pipe goes to the library at once.
  const long start = IsRegularFile(file) ? std::ftell(file) : -1;
  if (start >= 0) {
    std::string der;
    const bool block = FirstPublicKeyBlock(file, &der);
    // The library's reader must start where this one did.
    if (std::fseek(file, start, SEEK_SET) != 0) return nullptr;
    if (block && EcSpkiCurve(Data(der), der.size()) != nullptr) {
      const unsigned char *p = Data(der);
      EVP_PKEY *key = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
      if (key != nullptr && p == Data(der) + der.size()) return key;
      // Not decoded after all (a point off the curve): the library decides.
      EVP_PKEY_free(key);
      ERR_clear_error();
    }
  }
  EVP_PKEY *key = PEM_read_PUBKEY(file, nullptr, passphrase, nullptr);
  ERR_clear_error();
  return key;
}

bool RecognisedPublicPoint(const char *path, const Curve &curve, std::string *xy) {
  // Nothing that is not a regular file is opened here: opening a pipe twice
  // would lose what its writer sent to the first reader.
  struct stat status;
  if (path == nullptr || stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const FilePtr file(std::fopen(path, "rb"));
  std::string der;
  if (!file || !IsRegularFile(file.get()) || !FirstPublicKeyBlock(file.get(), &der)) {
    ERR_clear_error();
    return false;
  }
  return EcPointFromSpki(curve, Data(der), der.size(), xy);
}

bool RecognisedPublicPointInPem(const std::string &pem, const Curve &curve, std::string *xy) {
  if (pem.size() > static_cast<size_t>(INT_MAX)) return false;
  const BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  std::string der;
  if (!FirstPublicKeyBlock(bio.get(), &der)) {
    ERR_clear_error();
    return false;
  }
  return EcPointFromSpki(curve, Data(der), der.size(), xy);
}

}  // namespace qkg
