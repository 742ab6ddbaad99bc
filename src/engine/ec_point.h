// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// A public key known only by its curve and point, as a token hands it out:
// the curve's named-curve parameters, the key, its PEM file, and ECDSA
// verification of a raw r||s signature against it.
#include <cstddef>
#include <string>

#include "curves.h"
#include "ossl_ptr.h"

namespace qkg {

/// The DER OBJECT IDENTIFIER of curve (tag, length and value), as PKCS#11's
/// CKA_EC_PARAMS and a SubjectPublicKeyInfo name the curve.
std::string CurveOidDer(const Curve &curve);

/// The curve whose DER OBJECT IDENTIFIER der is, or null.
const Curve *CurveByOidDer(const std::string &der);

/// The public key X||Y (2 * coordinateSize bytes) on curve, checked to lie
/// on the curve; null for anything else.
PkeyPtr PublicKeyFromPoint(const Curve &curve, const std::string &xy);

/// The public-key PEM file of the key X||Y on curve, byte for byte as
/// PEM_write_PUBKEY writes it, without the library's encoder: the curve's
/// SubjectPublicKeyInfo head and the point in a "PUBLIC KEY" block. The
/// point is not checked here. False when the library refuses.
bool PublicKeyPem(const Curve &curve, const std::string &xy, std::string *pem);

/// Whether signature, r||s each padded to the curve's coordinate size, is a
/// valid ECDSA signature by the key X||Y on curve over digest (used as given).
bool VerifyRawEcdsa(const Curve &curve, const std::string &xy, const unsigned char *digest, size_t digestSize,
                    const unsigned char *signature, size_t signatureSize);

}  // namespace qkg
