// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "key_pair.h"

#include "digest.h"
#include "ec_point.h"

namespace qkg::tokengen {

namespace {

CK_BBOOL kTrue = CK_TRUE;
CK_BBOOL kFalse = CK_FALSE;

CK_ATTRIBUTE Bool(CK_ATTRIBUTE_TYPE type, bool value) {
  return {type, value ? &kTrue : &kFalse, sizeof(CK_BBOOL)};
}

CK_ATTRIBUTE Bytes(CK_ATTRIBUTE_TYPE type, const std::string &value) {
  return {type, const_cast<char *>(value.data()), static_cast<CK_ULONG>(value.size())};
}

const char *AttributeName(CK_ATTRIBUTE_TYPE type) {
  switch (type) {
    case CKA_TOKEN: return "CKA_TOKEN";
    case CKA_PRIVATE: return "CKA_PRIVATE";
    case CKA_SENSITIVE: return "CKA_SENSITIVE";
    case CKA_ALWAYS_SENSITIVE: return "CKA_ALWAYS_SENSITIVE";
    case CKA_EXTRACTABLE: return "CKA_EXTRACTABLE";
    case CKA_NEVER_EXTRACTABLE: return "CKA_NEVER_EXTRACTABLE";
    case CKA_LOCAL: return "CKA_LOCAL";
    case CKA_SIGN: return "CKA_SIGN";
    case CKA_DERIVE: return "CKA_DERIVE";
    case CKA_DECRYPT: return "CKA_DECRYPT";
    case CKA_UNWRAP: return "CKA_UNWRAP";
    case CKA_VERIFY: return "CKA_VERIFY";
    default: return "an attribute";
  }
}

}  // namespace

bool MadeObjects::DestroyAll(std::vector<std::string> *left) {
  bool all = true;
  for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) {
    if (token_.f()->C_DestroyObject(token_.session(), *it) == CKR_OK) continue;
    all = false;
    if (left != nullptr) {
      std::string label;
      token_.Attribute(*it, CKA_LABEL, &label);
      left->push_back(label);
    }
  }
  objects_.clear();
  return all;
}

bool GeneratePair(const token::Token &token, const Curve &curve, const std::string &label, const std::string &id,
                  Residence residence, MadeObjects *made, MadeKey *key, std::string *error) {
  const std::string params = CurveOidDer(curve);
  const bool onToken = residence == Residence::kToken;
  CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY, privateClass = CKO_PRIVATE_KEY;
  CK_KEY_TYPE ec = CKK_EC;
  std::vector<CK_ATTRIBUTE> publicTemplate = {
      {CKA_CLASS, &publicClass, sizeof publicClass},
      {CKA_KEY_TYPE, &ec, sizeof ec},
      Bool(CKA_TOKEN, onToken),
      Bool(CKA_PRIVATE, false),
      Bool(CKA_VERIFY, true),
      Bool(CKA_ENCRYPT, false),
      Bool(CKA_WRAP, false),
      Bool(CKA_DERIVE, false),
      Bytes(CKA_EC_PARAMS, params),
      Bytes(CKA_LABEL, label),
      Bytes(CKA_ID, id),
  };
  std::vector<CK_ATTRIBUTE> privateTemplate = {
      {CKA_CLASS, &privateClass, sizeof privateClass},
      {CKA_KEY_TYPE, &ec, sizeof ec},
      Bool(CKA_TOKEN, onToken),
      Bool(CKA_PRIVATE, true),
      Bool(CKA_SENSITIVE, true),
      Bool(CKA_EXTRACTABLE, false),
      Bool(CKA_SIGN, true),
      Bool(CKA_DERIVE, false),
      Bool(CKA_DECRYPT, false),
      Bool(CKA_UNWRAP, false),
      Bytes(CKA_LABEL, label),
      Bytes(CKA_ID, id),
  };
  CK_MECHANISM mechanism = {CKM_EC_KEY_PAIR_GEN, nullptr, 0};
  CK_OBJECT_HANDLE pub = CK_INVALID_HANDLE, priv = CK_INVALID_HANDLE;
  const CK_RV rv = token.f()->C_GenerateKeyPair(
      token.session(), &mechanism, publicTemplate.data(), static_cast<CK_ULONG>(publicTemplate.size()),
      privateTemplate.data(), static_cast<CK_ULONG>(privateTemplate.size()), &pub, &priv);
  // A module that fails after making one of them may still hand it out.
  if (pub != CK_INVALID_HANDLE) made->Add(pub);
  if (priv != CK_INVALID_HANDLE) made->Add(priv);
  if (rv != CKR_OK) {
    *error = std::string("the token cannot make a key pair on ") + curve.name + ": C_GenerateKeyPair: " +
             token::ResultName(rv);
    return false;
  }
  key->label = label;
  key->id = id;
  key->publicKey = pub;
  key->privateKey = priv;
  return true;
}

bool CheckPair(const token::Token &token, const Curve &curve, MadeKey *key, std::string *error) {
  const std::string what = "the private key " + key->label;
  const struct {
    CK_ATTRIBUTE_TYPE type;
    bool value;
  } privateFlags[] = {
      {CKA_TOKEN, true},         {CKA_PRIVATE, true},         {CKA_SENSITIVE, true},
      {CKA_ALWAYS_SENSITIVE, true}, {CKA_EXTRACTABLE, false}, {CKA_NEVER_EXTRACTABLE, true},
      {CKA_LOCAL, true},         {CKA_SIGN, true},            {CKA_DERIVE, false},
      {CKA_DECRYPT, false},      {CKA_UNWRAP, false},
  };
  for (const auto &flag : privateFlags) {
    const int value = token.Flag(key->privateKey, flag.type);
    if (value == (flag.value ? 1 : 0)) continue;
    *error = what + ": " + AttributeName(flag.type) + " is " +
             (value < 0 ? std::string("unreadable") : value == 1 ? "true" : "false") + ", not " +
             (flag.value ? "true" : "false");
    return false;
  }
  std::string value;
  const CK_RV valueRv = token.Attribute(key->privateKey, CKA_VALUE, &value);
  if (!value.empty()) OPENSSL_cleanse(&value[0], value.size());
  if (valueRv == CKR_OK) {
    *error = what + ": its value (CKA_VALUE) can be read";
    return false;
  }
  const struct {
    CK_OBJECT_HANDLE object;
    const char *name;
  } both[] = {{key->publicKey, "public"}, {key->privateKey, "private"}};
  for (const auto &object : both) {
    std::string label, id;
    if (token.Attribute(object.object, CKA_LABEL, &label) != CKR_OK || label != key->label ||
        token.Attribute(object.object, CKA_ID, &id) != CKR_OK || id != key->id) {
      *error = std::string("the ") + object.name + " key " + key->label + " does not hold its label and id";
      return false;
    }
  }
  std::string params, point;
  if (token.Attribute(key->publicKey, CKA_EC_PARAMS, &params) != CKR_OK || params != CurveOidDer(curve)) {
    *error = "the public key " + key->label + " is not on " + curve.name;
    return false;
  }
  const CK_RV pointRv = token.Attribute(key->publicKey, CKA_EC_POINT, &point);
  if (pointRv != CKR_OK || !token::PointFromEcPoint(point, curve.coordinateSize, &key->xy) ||
      !PublicKeyFromPoint(curve, key->xy)) {
    *error = "the public key " + key->label + ": its point (CKA_EC_POINT) is " +
             (pointRv != CKR_OK ? "unreadable: " + token::ResultName(pointRv)
                                : std::string("no uncompressed point on the curve in a DER OCTET STRING"));
    return false;
  }
  return true;
}

std::string PairwiseDigest(const std::string &label, const std::string &id, const std::string &fresh) {
  // No image header and no DER certificate starts with this text.
  std::string message("quorix-tokengen pairwise test, not an image or a certificate\n", 61);
  message += label;
  message.push_back('\0');
  message += id;
  message += fresh;
  unsigned char digest[kSha256Size];
  if (!Sha256(message.data(), message.size(), digest)) return std::string();
  return std::string(reinterpret_cast<char *>(digest), sizeof digest);
}

bool PairwiseTest(const token::Token &token, const Curve &curve, const MadeKey &key, std::string *error) {
  std::string fresh;
  const CK_RV randomRv = token.Random(32, &fresh);
  if (randomRv != CKR_OK) {
    *error = "the token's random generator fails: C_GenerateRandom: " + token::ResultName(randomRv);
    return false;
  }
  const std::string digest = PairwiseDigest(key.label, key.id, fresh);
  if (digest.empty()) {
    *error = "SHA-256 is refused by the library";
    return false;
  }
  std::string signature;
  const CK_RV rv = token.SignEcdsa(key.privateKey, digest, &signature);
  if (rv != CKR_OK) {
    *error = "the private key " + key.label + " does not sign: C_Sign: " + token::ResultName(rv);
    return false;
  }
  if (!VerifyRawEcdsa(curve, key.xy, reinterpret_cast<const unsigned char *>(digest.data()), digest.size(),
                      reinterpret_cast<const unsigned char *>(signature.data()), signature.size())) {
    *error = "the signature of the private key " + key.label + " does not verify with its public key";
    return false;
  }
  return true;
}

}  // namespace qkg::tokengen
