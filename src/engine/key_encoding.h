// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// Public-key encodings without the library's generic encoder and decoder
// chains, which cost many times as much per key.
//
// The rule every fast path here follows: it is taken only for what it fully
// recognises, an elliptic-curve key or encoding on one of the four curves of
// curves.h, with a named curve and an uncompressed point, and in a file a
// first PEM block labelled "PUBLIC KEY" without headers; for that it gives
// exactly the bytes and results of the library call it stands for
// (PEM_write_PUBKEY, PEM_read_PUBKEY). Everything else goes to that library
// call, unchanged.
#include <cstddef>
#include <cstdio>
#include <string>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "curves.h"

namespace qkg {

/// The DER SubjectPublicKeyInfo of key when it is a recognised EC key: the
/// same bytes as i2d_PUBKEY, without the encoder set-up. False for any other
/// key (the caller then uses the library's encoder).
bool EcSpkiDer(EVP_PKEY *key, std::string *der);

/// The curve whose recognised SubjectPublicKeyInfo der is: the curve's fixed
/// head followed by exactly one point's coordinates. Null for anything else.
/// The point itself is not checked here.
const Curve *EcSpkiCurve(const unsigned char *der, size_t size);

/// X||Y from a recognised DER SubjectPublicKeyInfo of a key on curve, with
/// the point checked to lie on the curve. False when der is not such an
/// encoding.
bool EcPointFromSpki(const Curve &curve, const unsigned char *der, size_t size, std::string *xy);

/// The key that PEM_read_PUBKEY(file, nullptr, passphrase, nullptr) reads
/// from file's current position, or null when it reads none. A regular file
/// whose first PEM block is a recognised "PUBLIC KEY" block is decoded
/// directly; any other file is handed to PEM_read_PUBKEY as it is.
EVP_PKEY *ReadPublicKey(FILE *file, pem_password_cb *passphrase);

/// X||Y of the key in the regular file at path when its first PEM block is a
/// recognised "PUBLIC KEY" block on curve whose point lies on the curve: the
/// coordinates of the key PEM_read_PUBKEY reads from it. False for anything
/// else, for the caller to read the file with the library.
bool RecognisedPublicPoint(const char *path, const Curve &curve, std::string *xy);

/// The same for pem, the bytes of a public-key PEM file held in memory.
bool RecognisedPublicPointInPem(const std::string &pem, const Curve &curve, std::string *xy);

}  // namespace qkg
