// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// A public-key PEM file as the generator writes it: a SubjectPublicKeyInfo
// with a named curve (one of the four) and an uncompressed point on it.
#include <string>

#include "curves.h"

namespace qkg::keycheck {

struct PublicKeyContent {
  const Curve *curve = nullptr;  ///< null when not ok
  std::string xy;                ///< the raw public key X||Y
  std::string der;               ///< its DER SubjectPublicKeyInfo, as in the file, when ok
  std::string curveName;         ///< the curve it is on, when known: also one the generator never uses
  std::string problem;           ///< empty when the key is sound
  bool ok() const { return problem.empty(); }
};

/// Reads the public key held in the text of a public-key PEM file. A block
/// with RFC 1421 headers (Proc-Type, DEK-Info, or any other) is refused, as
/// OpenSSL's public-key reader refuses it.
PublicKeyContent ReadPublicKeyContent(const std::string &text);

}  // namespace qkg::keycheck
