// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "curve_probe.h"

#include "key_pair.h"

namespace qkg::tokengen {

namespace {

// Finds out whether a logged-in token can serve a curve, first from what it says about its
// mechanisms, then by making a session key pair. The cheap questions come first, and each refusal
// sets problem and returns with ok still false. The mechanisms text grows on the way, so a refused
// probe may still carry a part of it.
std::string Sizes(const CK_MECHANISM_INFO &info) {
  return std::to_string(info.ulMinKeySize) + "-" + std::to_string(info.ulMaxKeySize) + " bits";
}

}  // namespace

CurveSupport ProbeCurve(const token::Token &token, const Curve &curve) {
  CurveSupport support;
  const unsigned long bits = static_cast<unsigned long>(8 * curve.coordinateSize);
  CK_MECHANISM_INFO gen = {}, ecdsa = {};
  const CK_RV genRv = token.f()->C_GetMechanismInfo(token.slot(), CKM_EC_KEY_PAIR_GEN, &gen);
  // Both answers are fetched at once, but this one is judged after key generation has passed, so a
  // token that lacks both is reported for generation.
  const CK_RV ecdsaRv = token.f()->C_GetMechanismInfo(token.slot(), CKM_ECDSA, &ecdsa);
  if (genRv != CKR_OK) {
    support.problem =
        "the token has no EC key-pair generation (CKM_EC_KEY_PAIR_GEN: " + token::ResultName(genRv) + ")";
    return support;
  }
  support.mechanisms = "CKM_EC_KEY_PAIR_GEN " + Sizes(gen);
  if ((gen.flags & CKF_GENERATE_KEY_PAIR) == 0) {
    support.problem = "the token's CKM_EC_KEY_PAIR_GEN does not make key pairs (no CKF_GENERATE_KEY_PAIR)";
    return support;
  }
  // Some tokens state sizes in bytes; a range that holds neither reading excludes the curve.
  const bool inBits = bits >= gen.ulMinKeySize && bits <= gen.ulMaxKeySize;
  // With 32-byte coordinates, a range of 256-521 passes as bits and 32-66 passes as bytes, while
  // 384-521 holds neither 256 nor 32 and is refused.
  const bool inBytes = curve.coordinateSize >= gen.ulMinKeySize && curve.coordinateSize <= gen.ulMaxKeySize;
  if (!inBits && !inBytes) {
    support.problem = std::string("the token makes EC keys of ") + Sizes(gen) + " only; " + curve.name +
                      " has " + std::to_string(bits);
    return support;
  }
  // The curve flags count only when the token sets at least one of these three; a token that sets
  // none goes on to the trial pair. CKF_EC_F_P without CKF_EC_NAMEDCURVE is refused.
  if ((gen.flags & (CKF_EC_F_P | CKF_EC_NAMEDCURVE | CKF_EC_UNCOMPRESS)) != 0) {
    if ((gen.flags & CKF_EC_F_P) == 0 || (gen.flags & CKF_EC_NAMEDCURVE) == 0) {
      support.problem = "the token's EC key-pair generation takes no named curves over prime fields";
      return support;
    }
  }
  if (ecdsaRv != CKR_OK || (ecdsa.flags & CKF_SIGN) == 0) {
    support.problem = "the token cannot sign with EC keys (CKM_ECDSA: " +
                      (ecdsaRv != CKR_OK ? token::ResultName(ecdsaRv) : std::string("no CKF_SIGN")) + ")";
    return support;
  }
  support.mechanisms += ", CKM_ECDSA " + Sizes(ecdsa);

  // The flags cannot say which named curves: a trial pair does.
  MadeObjects trial(token);
  MadeKey key;
  std::string error;
  // The length is given because the id starts with a zero byte: read as a C string it would be
  // empty.
  const std::string id("\0trial", 6);
  // When this or the reading of the point fails, the destructor of trial destroys what was made.
  if (!GeneratePair(token, curve, "quorix-tokengen-trial", id, Residence::kSession, &trial, &key, &error)) {
    support.problem = std::string("the token does not make key pairs on ") + curve.name + " (" + error + ")";
    return support;
  }
  // Signing is proved for each key of the run by its pairwise test, before
  // any file is placed; here the curve's point must read back.
  std::string point, xy;
  if (token.Attribute(key.publicKey, CKA_EC_POINT, &point) != CKR_OK ||
      !token::PointFromEcPoint(point, curve.coordinateSize, &xy)) {
    support.problem =
        std::string("a trial key pair on ") + curve.name + " does not work: its point cannot be read";
    return support;
  }
  // Called here and not left to the destructor, so that a token which keeps the pair fails the
  // probe.
  if (!trial.DestroyAll()) {
    support.problem = "the token does not destroy a trial key pair";
    return support;
  }
  support.trialMade = true;
  support.ok = true;
  return support;
}

}  // namespace qkg::tokengen
