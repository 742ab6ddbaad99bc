// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "private_key.h"

#include <climits>
#include <memory>

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "ossl_ptr.h"
#include "pem_block.h"

namespace qkg::keycheck {

namespace {

using SigPtr = std::unique_ptr<X509_SIG, OsslDeleter<X509_SIG, X509_SIG_free>>;
using Pbe2Ptr = std::unique_ptr<PBE2PARAM, OsslDeleter<PBE2PARAM, PBE2PARAM_free>>;
using Pbkdf2Ptr = std::unique_ptr<PBKDF2PARAM, OsslDeleter<PBKDF2PARAM, PBKDF2PARAM_free>>;
using P8InfPtr =
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, OsslDeleter<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>>;

// The whole of der as an X509_SIG (EncryptedPrivateKeyInfo), or null.
SigPtr DecodeSig(const std::string &der) {
  // d2i_X509_SIG moves this cursor past the bytes it decoded, which the length check below depends
  // on.
  const auto *cursor = reinterpret_cast<const unsigned char *>(der.data());
  SigPtr sig(d2i_X509_SIG(nullptr, &cursor, static_cast<long>(der.size())));
  // A failed decode leaves entries in the thread's OpenSSL error queue. They are dropped here, and
  // after the other library calls below, so that later code does not take them for its own.
  ERR_clear_error();
  // The decoder stops at the end of the structure and accepts what follows it, so a single extra
  // byte has to be caught by comparing the cursor with the end of the input.
  if (sig && cursor != reinterpret_cast<const unsigned char *>(der.data()) + der.size()) sig.reset();
  return sig;
}

// The parameter handed back points into algorithm and lives only as long as it does. Callers must
// look at parameterType before they cast it; an OID the library does not know gives NID_undef.
int AlgorithmNid(const X509_ALGOR *algorithm, int *parameterType, const void **parameter) {
  const ASN1_OBJECT *oid = nullptr;
  X509_ALGOR_get0(&oid, parameterType, parameter, algorithm);
  return OBJ_obj2nid(oid);
}

std::string AlgorithmName(const X509_ALGOR *algorithm) {
  const ASN1_OBJECT *oid = nullptr;
  X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
  char text[128] = {0};
  // With 0 as the last argument the library writes a name where it has one and the dotted number
  // otherwise, so a message can also name an unknown algorithm.
  OBJ_obj2txt(text, sizeof text, oid, 0);
  return text;
}

const char *CipherName(int nid) {
  return nid == NID_aes_128_cbc ? "AES-128-CBC" : nid == NID_aes_256_cbc ? "AES-256-CBC" : "";
}

// Checks the PBES2 parameters and fills the cipher and key-derivation facts.
std::string CheckPbes2(const X509_ALGOR *algorithm, EncryptedKeyContent *content) {
  // type and value are reused for the scheme, the key derivation and the cipher in turn. Each must
  // be checked and unpacked before the next AlgorithmNid call overwrites it.
  int type = 0;
  const void *value = nullptr;
  const int scheme = AlgorithmNid(algorithm, &type, &value);
  if (scheme != NID_pbes2) return "is encrypted with the scheme " + AlgorithmName(algorithm) + ", not PBES2";
  // The cast to ASN1_STRING below holds only for a parameter of this type; an absent one stops
  // here too.
  if (type != V_ASN1_SEQUENCE) return "holds damaged PBES2 parameters";
  const Pbe2Ptr pbe2(static_cast<PBE2PARAM *>(
      ASN1_item_unpack(static_cast<const ASN1_STRING *>(value), ASN1_ITEM_rptr(PBE2PARAM))));
  ERR_clear_error();
  if (!pbe2 || pbe2->keyfunc == nullptr || pbe2->encryption == nullptr)
    return "holds damaged PBES2 parameters";

  if (AlgorithmNid(pbe2->keyfunc, &type, &value) != NID_id_pbkdf2)
    return "derives its key with " + AlgorithmName(pbe2->keyfunc) + ", not PBKDF2";
  if (type != V_ASN1_SEQUENCE) return "holds damaged PBKDF2 parameters";
  const Pbkdf2Ptr kdf(static_cast<PBKDF2PARAM *>(
      ASN1_item_unpack(static_cast<const ASN1_STRING *>(value), ASN1_ITEM_rptr(PBKDF2PARAM))));
  ERR_clear_error();
  int64_t iterations = 0;
  // PKCS#5 also allows an algorithm in place of the salt's bytes, so the type is checked. The
  // conversion fails for a count beyond 64 bits, and the last test catches zero and negative
  // counts.
  if (!kdf || kdf->salt == nullptr || kdf->salt->type != V_ASN1_OCTET_STRING || kdf->iter == nullptr ||
      ASN1_INTEGER_get_int64(&iterations, kdf->iter) != 1 || iterations < 1)
    return "holds damaged PBKDF2 parameters";
  // Stored before the limit is applied, so a caller can still see the count of a key that is
  // refused for it.
  content->iterations = iterations;
  if (iterations > kMaxPbkdf2Iterations)
    return "asks for " + std::to_string(iterations) + " PBKDF2 iterations, more than the " +
           std::to_string(kMaxPbkdf2Iterations) +
           " a key is opened with (the generator writes 2048); it is not opened";
  // PKCS#5 makes HMAC-SHA1 the default, and DER leaves a default value out, so an absent field
  // means exactly that function.
  content->prfName = kdf->prf != nullptr ? AlgorithmName(kdf->prf) : "hmacWithSHA1";

  const int cipher = AlgorithmNid(pbe2->encryption, &type, &value);
  if (cipher != NID_aes_128_cbc && cipher != NID_aes_256_cbc)
    return "is encrypted with " + AlgorithmName(pbe2->encryption) + ", not AES-128-CBC or AES-256-CBC";
  // CBC takes one block as its initialisation vector, and an AES block is 16 bytes for either key
  // size.
  if (type != V_ASN1_OCTET_STRING || ASN1_STRING_length(static_cast<const ASN1_STRING *>(value)) != 16)
    return "holds a damaged AES-CBC initialisation vector";
  content->cipherNid = cipher;
  content->cipherName = CipherName(cipher);
  return {};
}

// X||Y of a point given in any encoding, uncompressed at the curve's size.
bool UncompressedXY(const Curve &curve, const unsigned char *encoded, size_t size, std::string *xy) {
  const GroupPtr group(EC_GROUP_new_by_curve_name(curve.nid));
  const PointPtr point(group ? EC_POINT_new(group.get()) : nullptr);
  // Room for the largest point of the four curves, and more.
  unsigned char out[1 + 2 * 66];
  // Decoding fails for a point that is not on the curve, so this validates as well as converts.
  // The length must come out exact: with 32-byte coordinates, 1 + 2 * 32 = 65 bytes.
  if (!point || EC_POINT_oct2point(group.get(), point.get(), encoded, size, nullptr) != 1 ||
      EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, out, sizeof out, nullptr) !=
          1 + 2 * curve.coordinateSize) {
    ERR_clear_error();
    return false;
  }
  // Skips the leading byte that marks the uncompressed form, which leaves X and Y at full width.
  xy->assign(reinterpret_cast<const char *>(out) + 1, 2 * curve.coordinateSize);
  return true;
}

}  // namespace

EncryptedKeyContent InspectEncryptedPrivateKey(const std::string &text) {
  EncryptedKeyContent content;
  const PemBlock block = ReadSinglePemBlock(text);
  if (!block.ok) {
    content.problem = block.problem;
    return content;
  }
  if (block.label != PEM_STRING_PKCS8) {
    const bool legacy = block.label == PEM_STRING_ECPRIVATEKEY || block.label == PEM_STRING_RSA ||
                        block.label == PEM_STRING_PKCS8INF;
    // Traditional PEM encryption keeps the label of the plain key and shows only in the header
    // lines, so the headers decide between these two messages.
    if (legacy && block.headers)
      content.problem = "holds a private key in the legacy encrypted PEM form, not PKCS#8";
    else if (legacy)
      content.problem = "holds an unencrypted private key";
    else
      content.problem = "holds a PEM block labelled " + block.label + ", not ENCRYPTED PRIVATE KEY";
    return content;
  }
  if (block.headers) {
    content.problem =
        "holds an ENCRYPTED PRIVATE KEY block with header lines (such as Proc-Type or "
        "DEK-Info), which OpenSSL's reader refuses";
    return content;
  }
  const SigPtr sig = DecodeSig(block.der);
  if (!sig) {
    content.problem = "holds no readable EncryptedPrivateKeyInfo (damaged)";
    return content;
  }
  const X509_ALGOR *algorithm = nullptr;
  const ASN1_OCTET_STRING *encrypted = nullptr;
  X509_SIG_get0(sig.get(), &algorithm, &encrypted);
  // The returned text is the verdict: when it is empty, ok() turns true and the examination goes
  // on.
  content.problem = CheckPbes2(algorithm, &content);
  if (!content.ok()) return content;
  const int size = encrypted != nullptr ? ASN1_STRING_length(encrypted) : 0;
  // Padded CBC output is at least one block and a whole number of them: 144 bytes pass, 150 do
  // not.
  if (size <= 0 || size % 16 != 0) {
    content.problem =
        "holds " + std::to_string(size) + " bytes of encrypted key, not whole AES blocks (damaged)";
    return content;
  }
  // Set last, so a key refused by any check above leaves der empty and gives the caller nothing to
  // open.
  content.der = block.der;
  return content;
}

OpenedKey OpenPrivateKey(const std::string &der, const char *password, size_t length, PkeyPtr *keep) {
  OpenedKey opened;
  const SigPtr sig = DecodeSig(der);
  // PKCS8_decrypt_ex takes the length as an int, so the bound must be tested before the cast.
  if (!sig || length > INT_MAX) {
    opened.problem = "holds no readable EncryptedPrivateKeyInfo (damaged)";
    return opened;
  }
  const P8InfPtr info(PKCS8_decrypt_ex(sig.get(), password, static_cast<int>(length), nullptr, nullptr));
  ERR_clear_error();
  if (!info) {
    opened.problem = "does not open with its password (a wrong password, or a damaged key)";
    opened.notOpened = true;
    return opened;
  }
  PkeyPtr key(EVP_PKCS82PKEY_ex(info.get(), nullptr, nullptr));
  ERR_clear_error();
  // Same answer as for a failed decryption: CBC carries no integrity check, so a wrong password
  // and damaged data cannot be told apart.
  if (!key) {
    opened.problem = "does not open with its password (a wrong password, or a damaged key)";
    opened.notOpened = true;
    return opened;
  }
  // From here on the password has worked, so notOpened stays false and the refusals concern the
  // key itself.
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) {
    opened.problem = std::string("holds a private key of type ") +
                     OBJ_nid2sn(EVP_PKEY_get_base_id(key.get())) + ", not an elliptic-curve key";
    return opened;
  }
  char group[80] = {0};
  size_t groupLength = 0;
  // A missing name, an unknown name and a curve outside the supported ones all end as null. group
  // was zeroed above, so the message can tell an unnamed curve from a named one.
  const Curve *curve = EVP_PKEY_get_group_name(key.get(), group, sizeof group, &groupLength)
                           ? CurveByNid(OBJ_txt2nid(group))
                           : nullptr;
  ERR_clear_error();
  if (curve == nullptr) {
    opened.problem = std::string("holds a private key on ") + (group[0] ? group : "an unnamed curve") +
                     ", none of the four curves";
    return opened;
  }
  // The full check includes the pair-wise one: the public point stored with
  // the key must be the one its private scalar makes.
  const PkeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  const bool consistent = check && EVP_PKEY_check(check.get()) == 1;
  ERR_clear_error();
  if (!consistent) {
    opened.problem = "fails the key check: its public point does not belong to its private scalar";
    return opened;
  }
  unsigned char *point = nullptr;
  const size_t pointSize = EVP_PKEY_get1_encoded_public_key(key.get(), &point);
  // The library allocated this buffer for the caller; owning it at once frees it on the failure
  // path as well.
  const OsslBytesPtr ownedPoint(point);
  ERR_clear_error();
  // The stored point may be in compressed form, so it is brought to X||Y before callers compare it
  // with a public key file.
  if (point == nullptr || !UncompressedXY(*curve, point, pointSize, &opened.xy)) {
    opened.problem = "holds no readable public point";
    return opened;
  }
  opened.curve = curve;
  // Handed over only after all checks, so a refused key never reaches the caller. key is not used
  // after the move.
  if (keep != nullptr) *keep = std::move(key);
  return opened;
}

}  // namespace qkg::keycheck
