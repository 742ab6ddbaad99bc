// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// Whether the token can make and use key pairs on a curve, found out before
// any object of the run exists.
#include <string>

#include "curves.h"
#include "pkcs11_token.h"

namespace qkg::tokengen {

struct CurveSupport {
  bool ok = false;
  std::string mechanisms;  ///< what the mechanism information says, one line
  bool trialMade = false;  ///< a session key pair was made, its point read, and destroyed
  std::string problem;     ///< !ok: why the curve cannot be used
};

/// CKM_EC_KEY_PAIR_GEN must be there for key-pair generation with key sizes
/// that hold the curve's, CKM_ECDSA for signing; neither says which named
/// curves the token has, so a session key pair on curve (gone when the
/// session closes, never a token object) is made, its point read, and
/// destroyed; signing is proved by each key's own pairwise test. The user is logged in.
CurveSupport ProbeCurve(const token::Token &token, const Curve &curve);

}  // namespace qkg::tokengen
