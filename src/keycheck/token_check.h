// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The pairs of a set checked in the PKCS#11 token that holds its private
// keys: for each packet the one private key whose public point is that of
// the file, its attributes, and a signature over a fresh challenge.
#include <string>

#include "check.h"
#include "pkcs11_token.h"

namespace qkg::keycheck {

/// Checks report's packets (their public points as read from the files) in
/// token and adds the findings: a packet without a key pair in the token,
/// a private key that is extractable or otherwise not as it must be, one
/// that does not sign, a second key with the same point or label, and
/// objects labelled prefix-... that no file of the set names (prefix: given,
/// else that of the packets' keys), and keys without label or id (what a
/// token killed while it made a key may keep). Every finding is about a packet's public
/// key file or, for objects, the token (uri). Fills report->token, takes the
/// value away when a finding was added and marks the packets concerned.
void CheckPairsInToken(const token::Token &token, const std::string &uri, const std::string &prefix,
                       Report *report);

}  // namespace qkg::keycheck
