// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// What a private key of a root of trust must be in its token, checked one
// way by the program that makes it and the one that checks it later.
#include <string>

#include "pkcs11_token.h"

namespace qkg::token {

/// Empty when the private key object is token-resident, private, sensitive
/// and always was, not extractable and never was, made in the token
/// (CKA_LOCAL), for signing only (no derive, decrypt, unwrap) and its value
/// (CKA_VALUE) cannot be read; else the first of these that does not hold,
/// as "CKA_EXTRACTABLE is true, not false". label and id, when given, get
/// the key's CKA_LABEL and CKA_ID, read in the same call (empty when they
/// cannot be read).
std::string PrivateKeyProblem(const Token &token, CK_OBJECT_HANDLE key, std::string *label = nullptr,
                              std::string *id = nullptr);

/// What a signature over a challenge is made over: SHA-256 of a context
/// that no firmware image or certificate begins with, then the bytes. Empty
/// when the library refuses SHA-256.
std::string ChallengeDigest(const std::string &context, const std::string &bytes);

}  // namespace qkg::token
