// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// Key pairs made inside the token: the templates, the read-back of what the
// token made, the pairwise test, and the objects of a run destroyed again
// unless the run kept them.
#include <string>
#include <vector>

#include "curves.h"
#include "pkcs11_token.h"

namespace qkg::tokengen {

/// One pair made in the token.
struct MadeKey {
  std::string label;
  std::string id;  ///< CKA_ID, from the token's random generator
  CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
  std::string xy;  ///< the public point, X||Y, from CKA_EC_POINT
};

/// Every object a run made; destroyed when this goes, unless kept.
class MadeObjects {
 public:
  explicit MadeObjects(const token::Token &token) : token_(token) {}
  ~MadeObjects() { DestroyAll(); }
  MadeObjects(const MadeObjects &) = delete;
  MadeObjects &operator=(const MadeObjects &) = delete;

  void Add(CK_OBJECT_HANDLE object) { objects_.push_back(object); }
  /// The set is placed: the objects stay.
  void Keep() { objects_.clear(); }
  /// Destroys every object made, last first. False when one could not be
  /// destroyed (its label is then in *left).
  bool DestroyAll(std::vector<std::string> *left = nullptr);

 private:
  const token::Token &token_;
  std::vector<CK_OBJECT_HANDLE> objects_;
};

/// How key pairs are made: token or session objects.
enum class Residence { kToken, kSession };

/// Makes a key pair on curve with label and id (both objects), the private
/// key private, sensitive, not extractable and for signing only. Each object
/// made is added to made, even when a later step fails. False with *error.
bool GeneratePair(const token::Token &token, const Curve &curve, const std::string &label,
                  const std::string &id, Residence residence, MadeObjects *made, MadeKey *key,
                  std::string *error);

/// Reads back what the token made: the private key token-resident, private,
/// sensitive and always so, never extractable, made in the token (local),
/// for signing only, its value unreadable; the public key on curve with its
/// label and id, its point (CKA_EC_POINT, a DER OCTET STRING around the
/// uncompressed point) on the curve, into key->xy. False with *error naming
/// the first attribute that does not hold.
bool CheckPair(const token::Token &token, const Curve &curve, MadeKey *key, std::string *error);

/// What the pairwise test signs: SHA-256 over a context that no firmware
/// image or certificate begins with, the label, the id and fresh bytes.
std::string PairwiseDigest(const std::string &label, const std::string &id, const std::string &fresh);

/// The token signs a fresh pairwise digest with the private key (CKM_ECDSA)
/// and the engine verifies it against key.xy. False with *error.
bool PairwiseTest(const token::Token &token, const Curve &curve, const MadeKey &key, std::string *error);

}  // namespace qkg::tokengen
