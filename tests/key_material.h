// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// Key material made and read back with OpenSSL's own writers and readers, independent of the engine and of
// the checker.
#include <string>

#include <openssl/types.h>

#include "ossl_ptr.h"

namespace test {

/// A new EC key on the curve with OpenSSL's name ("prime256v1", "secp384r1", ...); null on failure.
qkg::PkeyPtr EcKey(const char *curve);
/// All a memory BIO holds.
std::string Drain(BIO *bio);
/// The library's own PEM encodings of key: SubjectPublicKeyInfo, the plain
/// PKCS#8 private key, and PKCS#8 EncryptedPrivateKeyInfo under PBES2 with
/// cipher, as the generator writes it.
std::string PublicPem(EVP_PKEY *key);
std::string PrivatePem(EVP_PKEY *key);
std::string EncryptedPem(EVP_PKEY *key, const EVP_CIPHER *cipher, const std::string &password);
/// The library's own DER SubjectPublicKeyInfo of key; empty for none.
std::string PublicDer(EVP_PKEY *key);
/// Any PEM block, with the given header lines.
std::string Pem(const char *label, const std::string &der, const char *header = "");
/// The DER inside the first PEM block of text; empty when there is none.
std::string Der(const std::string &text);

// --- Independent readers -----------------------------------------------------------

/// The key in the PEM file, read with the library's readers; null on failure.
qkg::PkeyPtr LoadEncryptedPrivateKey(const std::string &path, const std::string &pass);
qkg::PkeyPtr LoadPublicKey(const std::string &path);
/// X||Y of an EC key (uncompressed point without its 0x04 byte); empty for none.
std::string RawXY(EVP_PKEY *key);
/// The key's curve short name ("prime256v1", "brainpoolP256t1", "secp384r1", ...).
std::string CurveName(EVP_PKEY *key);
/// The cipher NID inside a PBES2 EncryptedPrivateKeyInfo PEM, or 0.
int Pbes2CipherNid(const std::string &path);
/// The public half of a key alone, through its DER encoding.
qkg::PkeyPtr PublicPart(EVP_PKEY *key);
/// True when priv and pub hold the same public key.
bool SamePublicKey(EVP_PKEY *priv, EVP_PKEY *pub);

}  // namespace test
