// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "key_pair.h"

#include "ec_point.h"
#include "key_attributes.h"

namespace qkg::tokengen {

namespace {

// Makes key pairs in the token, reads back what came out and proves that the two halves belong
// together. For one MadeKey the order is GeneratePair, CheckPair, PairwiseTest: the first fills
// label, id and handles, the second compares the objects with these and fills xy, the third signs
// with the private handle and verifies against xy. MadeObjects gathers the handles as they appear,
// so that a failure at a later step can still take the objects out of the token.
CK_BBOOL kTrue = CK_TRUE;
// Neither of the two is const, because CK_ATTRIBUTE takes a plain pointer; nothing here writes to
// them.
CK_BBOOL kFalse = CK_FALSE;

// The attribute points at one of the two constants above, which outlive every template, so it can
// be built in passing.
CK_ATTRIBUTE Bool(CK_ATTRIBUTE_TYPE type, bool value) {
  return {type, value ? &kTrue : &kFalse, sizeof(CK_BBOOL)};
}

// Points into value without copying it: the string must live, unchanged, until the token call that
// uses the template has returned. A temporary passed here would leave a dangling pointer.
CK_ATTRIBUTE Bytes(CK_ATTRIBUTE_TYPE type, const std::string &value) {
  return {type, const_cast<char *>(value.data()), static_cast<CK_ULONG>(value.size())};
}

}  // namespace

bool MadeObjects::DestroyAll(std::vector<std::string> *left) {
  bool all = true;
  // GeneratePair adds the public key before the private one, so of each pair the private key goes
  // first.
  for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) {
    if (token_.f()->C_DestroyObject(token_.session(), *it) == CKR_OK) continue;
    all = false;
    if (left != nullptr) {
      std::string label;
      // The result is not looked at: the entry is added even when the label cannot be read, so
      // *left has one for each object that remains.
      token_.Attribute(*it, CKA_LABEL, &label);
      left->push_back(label);
    }
  }
  // Emptied after a failure too, so a later call, the destructor's included, tries nothing again
  // and returns true. What remains is reported once.
  objects_.clear();
  return all;
}

bool GeneratePair(const token::Token &token, const Curve &curve, const std::string &label,
                  const std::string &id, Residence residence, MadeObjects *made, MadeKey *key,
                  std::string *error) {
  // Kept in a local because the public template points into it.
  const std::string params = CurveOidDer(curve);
  const bool onToken = residence == Residence::kToken;
  CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY, privateClass = CKO_PRIVATE_KEY;
  CK_KEY_TYPE ec = CKK_EC;
  // The unwanted uses are switched off by name, since PKCS#11 leaves their defaults to the token.
  // The curve is given in this template alone, through CKA_EC_PARAMS.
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
  // Sensitive and not extractable together mean that the private value neither leaves in plain
  // form nor wrapped under another key. Label and id are those of the public half, and CheckPair
  // compares both objects with them.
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
  // Both start out invalid, so that after a failed call any other value shows an object that was
  // handed out.
  CK_OBJECT_HANDLE pub = CK_INVALID_HANDLE, priv = CK_INVALID_HANDLE;
  const CK_RV rv = token.f()->C_GenerateKeyPair(
      token.session(), &mechanism, publicTemplate.data(), static_cast<CK_ULONG>(publicTemplate.size()),
      privateTemplate.data(), static_cast<CK_ULONG>(privateTemplate.size()), &pub, &priv);
  // A module that fails after making one of them may still hand it out.
  if (pub != CK_INVALID_HANDLE) made->Add(pub);
  if (priv != CK_INVALID_HANDLE) made->Add(priv);
  if (rv != CKR_OK) {
    *error = std::string("the token cannot make a key pair on ") + curve.name +
             ": C_GenerateKeyPair: " + token::ResultName(rv);
    return false;
  }
  // The caller's key is filled only on success; after a failure the handles are in made alone.
  key->label = label;
  key->id = id;
  key->publicKey = pub;
  key->privateKey = priv;
  return true;
}

bool CheckPair(const token::Token &token, const Curve &curve, MadeKey *key, std::string *error) {
  std::string privateLabel, privateId;
  // An empty text means that no rule on the private key is broken. The same call yields the label
  // and id that are compared below.
  const std::string problem = token::PrivateKeyProblem(token, key->privateKey, &privateLabel, &privateId);
  if (!problem.empty()) {
    *error = "the private key " + key->label + ": " + problem;
    return false;
  }
  std::vector<std::string> pub;
  if (privateLabel != key->label || privateId != key->id) {
    *error = "the private key " + key->label + " does not hold its label and id";
    return false;
  }
  const CK_RV rv = token.Attributes(key->publicKey, {CKA_LABEL, CKA_ID, CKA_EC_PARAMS, CKA_EC_POINT}, &pub);
  // The values stand in the order asked for: label, id, curve parameters, point. rv is tested
  // first, so pub is not indexed after a failed read.
  if (rv != CKR_OK || pub[0] != key->label || pub[1] != key->id) {
    *error = "the public key " + key->label + " does not hold its label and id" +
             (rv != CKR_OK ? ": " + token::ResultName(rv) : std::string());
    return false;
  }
  // Compared byte for byte with what the template asked for, so the same curve written in another
  // form, such as explicit parameters, is refused as well.
  if (pub[2] != CurveOidDer(curve)) {
    *error = "the public key " + key->label + " is not on " + curve.name;
    return false;
  }
  // (On the curve: the pairwise test builds the key from it, checked.)
  if (!token::PointFromEcPoint(pub[3], curve.coordinateSize, &key->xy)) {
    *error = "the public key " + key->label +
             ": its point (CKA_EC_POINT) is no uncompressed point on the curve in a DER OCTET STRING";
    return false;
  }
  return true;
}

std::string PairwiseDigest(const std::string &label, const std::string &id, const std::string &fresh) {
  // No image header and no DER certificate starts with this text.
  std::string bytes = label;
  // The zero byte keeps label and id apart: "ab" with "c" and "a" with "bc" would otherwise give
  // the same bytes.
  bytes.push_back('\0');
  return token::ChallengeDigest("quorix-tokengen pairwise test, not an image or a certificate\n",
                                bytes + id + fresh);
}

bool PairwiseTest(const token::Token &token, const Curve &curve, const MadeKey &key, std::string *error) {
  std::string fresh;
  // New random bytes for each test, so that a signature made for an earlier digest does not pass.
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
  // The check takes no token: it uses the point that CheckPair read back, the same one that goes
  // into the public files. So xy must be filled before this test is run.
  if (!VerifyRawEcdsa(curve, key.xy, reinterpret_cast<const unsigned char *>(digest.data()), digest.size(),
                      reinterpret_cast<const unsigned char *>(signature.data()), signature.size())) {
    *error = "the signature of the private key " + key.label + " does not verify with its public key";
    return false;
  }
  return true;
}

}  // namespace qkg::tokengen
