/*
 * Converts between a key object, its DER encoding and bare X||Y by joining or splitting at a
 * constant head kept per curve. EcSpkiDer puts that head before the coordinates, and
 * EcPointFromSpki takes the same layout apart after checking the point. ReadPublicKeyPem supplies
 * DER from a file without examining what is inside it. Output strings are assigned after the
 * checks have passed, so a failed call leaves them unchanged.
 */
#include "key_encoding.h"

#include <cstring>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>

#include "ossl_ptr.h"

namespace qkg {

namespace {

using GroupPtr = std::unique_ptr<EC_GROUP, OsslDeleter<EC_GROUP, EC_GROUP_free>>;
using PointPtr = std::unique_ptr<EC_POINT, OsslDeleter<EC_POINT, EC_POINT_free>>;

}  // namespace

bool EcSpkiDer(EVP_PKEY *key, std::string *der) {
  if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return false;
  char group[64];
  size_t groupLength = 0;
  if (!EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                      &groupLength)) {
    ERR_clear_error();
    return false;
  }
  const Curve *curve = CurveByNid(OBJ_txt2nid(group));
  if (curve == nullptr) return false;
  unsigned char *point = nullptr;
  // The library allocates this buffer; handing it to an owner at once frees it on each return
  // below.
  const size_t length = EVP_PKEY_get1_encoded_public_key(key, &point);
  const OsslBytesPtr owned(point);
  if (point == nullptr || length != 1 + 2 * curve->coordinateSize ||
      point[0] != POINT_CONVERSION_UNCOMPRESSED) {
    ERR_clear_error();
    return false;
  }
  // The head already ends with the 04 point marker, so the marker in the encoded point is skipped.
  // With 32-byte coordinates, 64 of the 65 point bytes are appended.
  der->assign(reinterpret_cast<const char *>(curve->spkiHead), curve->spkiHeadSize);
  der->append(reinterpret_cast<const char *>(point) + 1, length - 1);
  return true;
}

bool EcPointFromSpki(const Curve &curve, const unsigned char *der, size_t size, std::string *xy) {
  // The size is compared first, which keeps memcmp and the later reads inside the buffer and
  // rejects trailing bytes.
  if (size != curve.spkiHeadSize + 2 * curve.coordinateSize ||
      std::memcmp(der, curve.spkiHead, curve.spkiHeadSize) != 0)
    return false;
  // The point, 04 included, must lie on the curve, as the full decoder checks.
  const GroupPtr group(EC_GROUP_new_by_curve_name(curve.nid));
  // A missing group yields a null point, so the single test of point covers both allocations.
  const PointPtr point(group ? EC_POINT_new(group.get()) : nullptr);
  const unsigned char *encoded = der + curve.spkiHeadSize - 1;
  if (!point ||
      EC_POINT_oct2point(group.get(), point.get(), encoded, 1 + 2 * curve.coordinateSize,
                         nullptr) != 1) {
    ERR_clear_error();
    return false;
  }
  xy->assign(reinterpret_cast<const char *>(encoded) + 1, 2 * curve.coordinateSize);
  return true;
}

PemRead ReadPublicKeyPem(const char *path, std::string *der) {
  const BioPtr bio(path != nullptr ? BIO_new_file(path, "rb") : nullptr);
  if (!bio) {
    ERR_clear_error();
    return PemRead::kCannotOpen;
  }
  for (;;) {
    char *name = nullptr;
    char *header = nullptr;
    unsigned char *data = nullptr;
    long length = 0;
    // End of file and a malformed block both end the search here.
    if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) {
      ERR_clear_error();
      return PemRead::kNoPublicKey;
    }
    // Each block brings three new allocations, released at the end of each iteration, also when a
    // block is skipped.
    const OsslCharsPtr ownedName(name), ownedHeader(header);
    const OsslBytesPtr ownedData(data);
    if (std::strcmp(name, PEM_STRING_PUBLIC) != 0) continue;
    der->assign(reinterpret_cast<const char *>(data), static_cast<size_t>(length));
    return PemRead::kOk;
  }
}

}  // namespace qkg
