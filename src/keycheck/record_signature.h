// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// ECDSA over a record's bytes with a key of the set: SHA-256 on the 256-bit
// curves, SHA-384 on the 384-bit ones, the signature DER-encoded (as
// `openssl dgst -sign` makes it and `openssl dgst -verify` reads it).
#include <string>

#include <openssl/evp.h>

#include "curves.h"

namespace qkg::keycheck {

/// "ecdsa-sha256" or "ecdsa-sha384": the signature algorithm of curve.
const char *SignatureAlgorithm(const Curve &curve);

/// Signs message with key (a private key on curve); false when the library
/// refuses. *der: the DER signature.
bool SignMessage(EVP_PKEY *key, const Curve &curve, const std::string &message, std::string *der);

/// Whether der is a valid signature of message by the public key xy (X||Y)
/// on curve. Only a DER signature in its one encoding counts.
bool VerifyMessage(const Curve &curve, const std::string &xy, const std::string &message,
                   const std::string &der);

}  // namespace qkg::keycheck
