#pragma once
// Public-key encodings without the library's generic encoder and decoder
// chains: the four named curves' fixed SubjectPublicKeyInfo bytes (named
// curve, uncompressed point) and reading a public-key PEM block.
#include <cstddef>
#include <string>

#include <openssl/evp.h>

#include "curves.h"

namespace qkg {

/// The DER SubjectPublicKeyInfo of an EC key on one of the four curves, built
/// from its point: the same bytes as i2d_PUBKEY, without the encoder set-up.
/// False for any other key (the caller then uses the library's encoder).
bool EcSpkiDer(EVP_PKEY *key, std::string *der);

/// X||Y from the DER SubjectPublicKeyInfo of a key on curve, with the point
/// checked to lie on the curve. False when der is not such an encoding.
bool EcPointFromSpki(const Curve &curve, const unsigned char *der, size_t size, std::string *xy);

enum class PemRead { kOk, kCannotOpen, kNoPublicKey };

/// The DER inside the first "PUBLIC KEY" block of the PEM file at path (other
/// blocks are skipped).
PemRead ReadPublicKeyPem(const char *path, std::string *der);

}  // namespace qkg
