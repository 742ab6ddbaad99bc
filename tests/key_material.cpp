// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "key_material.h"

#include <string>

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "ossl_ptr.h"
#include "scratch_files.h"

namespace test {

// Makes EC keys, encodes them as PEM or DER through OpenSSL, and reads such text or files back for
// comparison. The PEM writers fill a memory BIO and return what Drain copies out of it, while the
// readers wrap a string in a BIO. A failed read shows as a null key, an empty string or 0, leaving
// the test to judge it.
qkg::PkeyPtr EcKey(const char *curve) { return qkg::PkeyPtr(EVP_EC_gen(curve)); }

// The pointer obtained here aims into the BIO's own buffer, so the bytes are copied out before the
// caller's BioPtr frees it.
std::string Drain(BIO *bio) {
  char *data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

std::string PublicPem(EVP_PKEY *key) {
  const qkg::BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PUBKEY(bio.get(), key);
  return Drain(bio.get());
}

std::string PrivatePem(EVP_PKEY *key) {
  const qkg::BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  return Drain(bio.get());
}

std::string EncryptedPem(EVP_PKEY *key, const EVP_CIPHER *cipher, const std::string &password) {
  const qkg::BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PKCS8PrivateKey(bio.get(), key, cipher, password.data(), static_cast<int>(password.size()),
                                nullptr, nullptr);
  return Drain(bio.get());
}

std::string PublicDer(EVP_PKEY *key) {
  unsigned char *der = nullptr;
  // With der null, i2d_PUBKEY allocates the buffer itself, hence the free below; a null key gives
  // length 0 and an empty string.
  const int length = key != nullptr ? i2d_PUBKEY(key, &der) : 0;
  const std::string out(reinterpret_cast<char *>(der), static_cast<size_t>(length > 0 ? length : 0));
  OPENSSL_free(der);
  return out;
}

std::string Pem(const char *label, const std::string &der, const char *header) {
  const qkg::BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio(bio.get(), label, header, reinterpret_cast<const unsigned char *>(der.data()),
                static_cast<long>(der.size()));
  return Drain(bio.get());
}

std::string Der(const std::string &text) {
  const qkg::BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  char *name = nullptr, *header = nullptr;
  unsigned char *data = nullptr;
  long length = 0;
  std::string der;
  if (PEM_read_bio(bio.get(), &name, &header, &data, &length) == 1)
    der.assign(reinterpret_cast<const char *>(data), static_cast<size_t>(length));
  // After a failed read these are still null, which OPENSSL_free accepts.
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(data);
  return der;
}

qkg::PkeyPtr LoadEncryptedPrivateKey(const std::string &path, const std::string &pass) {
  const std::string pem = ReadFile(path);
  const qkg::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  // With no callback, the last argument is taken as a NUL-terminated password, so a zero byte
  // inside pass would end it early.
  return qkg::PkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char *>(pass.c_str())));
}

qkg::PkeyPtr LoadPublicKey(const std::string &path) {
  const std::string pem = ReadFile(path);
  const qkg::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return qkg::PkeyPtr(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

std::string RawXY(EVP_PKEY *key) {
  unsigned char buf[256];
  size_t len = 0;
  // Compressed points start with 0x02 or 0x03 and are turned away. A prime256v1 point is 65 bytes,
  // 0x04 and two 32-byte coordinates, so 64 are returned.
  if (!EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, buf, sizeof buf, &len) ||
      len < 1 || buf[0] != 0x04)
    return {};
  return std::string(reinterpret_cast<char *>(buf) + 1, len - 1);
}

std::string CurveName(EVP_PKEY *key) {
  char name[80] = {0};
  size_t len = 0;
  if (!EVP_PKEY_get_group_name(key, name, sizeof name, &len)) return {};
  return name;
}

int Pbes2CipherNid(const std::string &path) {
  std::string pem = ReadFile(path);
  BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  // Parses just the outer structure, whose algorithm field is not encrypted, so no password is
  // needed; a plain private key has another PEM label and yields 0.
  X509_SIG *p8 = PEM_read_bio_PKCS8(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!p8) return 0;
  const X509_ALGOR *alg = nullptr;
  X509_SIG_get0(p8, &alg, nullptr);
  int nid = 0;
  const ASN1_OBJECT *oid = nullptr;
  int ptype = 0;
  const void *pval = nullptr;
  X509_ALGOR_get0(&oid, &ptype, &pval, alg);
  if (OBJ_obj2nid(oid) == NID_pbes2 && ptype == V_ASN1_SEQUENCE) {
    PBE2PARAM *params = static_cast<PBE2PARAM *>(
        ASN1_item_unpack(static_cast<const ASN1_STRING *>(pval), ASN1_ITEM_rptr(PBE2PARAM)));
    if (params) {
      nid = OBJ_obj2nid(params->encryption->algorithm);
      PBE2PARAM_free(params);
    }
  }
  // alg, oid and pval point into p8, so it has to outlive their last use above.
  X509_SIG_free(p8);
  return nid;
}

qkg::PkeyPtr PublicPart(EVP_PKEY *key) {
  const std::string der = PublicDer(key);
  const unsigned char *cursor = reinterpret_cast<const unsigned char *>(der.data());
  // d2i_PUBKEY advances the pointer it is given, hence the separate cursor.
  return der.empty() ? nullptr : qkg::PkeyPtr(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
}

// EVP_PKEY_eq can return negative values, for instance for differing key types, and these would
// pass as true without the comparison to 1.
bool SamePublicKey(EVP_PKEY *priv, EVP_PKEY *pub) { return priv && pub && EVP_PKEY_eq(priv, pub) == 1; }

}  // namespace test
