// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The elliptic-curve engine: key pairs on prime256v1, brainpoolP256t1,
// prime384v1 (secp384r1) and brainpoolP384t1, their files, raw public keys and
// ECDSA signatures.
#include <string>

#include "crypto.h"

class EC_Crypto : public Crypto {
 public:
  /// No curve selected (0).
  EC_Crypto();
  /// Stores nid as it is, unchecked.
  explicit EC_Crypto(int nid);
  ~EC_Crypto() = default;

  /// Stores nid, prints the curve's selection line and returns 1; for a curve
  /// other than the four prints "Unsupported curve NID!" and returns -1
  /// (nid stays stored). Flushes stdout.
  int SetCurveNID(int nid);

  /// Key pair on the engine's curve, named-curve encoded, checked.
  /// 1 valid; 0 for any failure. *key is the caller's whenever it is set.
  /// Prints nothing of its own; a failed generation prints the library's
  /// errors to stderr.
  int KeyGen(EVP_PKEY **key) override;
  /// ECDSA over a digest; hands out r||s, each padded to the curve order's size.
  int sign(unsigned char *digest, size_t digestLength, unsigned char **signature, size_t *signatureLength,
           EVP_PKEY *key) override;
  /// Raw public key X||Y of a key on one of the four curves (its own, which
  /// may differ from the engine's), each at the key's coordinate size (64 or
  /// 96 bytes), whatever form the key holds its point in (the library hands
  /// it out uncompressed). 1 done; -1 after "Error: extracting public key
  /// fails" when the key is no EC key or is on any other curve (no raw key
  /// of 64 or 96 bytes), or, on an engine without a curve, after the
  /// encoder's message when the encoding failed; 0 when the engine's curve is
  /// none of the four: *raw then holds the whole DER SubjectPublicKeyInfo.
  /// *raw is the caller's (OPENSSL_free).
  int GetPubKeyBin(EVP_PKEY *key, unsigned char **raw, size_t *rawLength) override;
  /// The same for the key in a public-key PEM file, read as ReadPubKey reads
  /// it: never other than 64 or 96 bytes while the engine has a curve.
  int GetPubKeyBin(const unsigned char *path, unsigned char **raw, size_t *rawLength);
  int GetPubKeyBinFromFile(const unsigned char *path, unsigned char **raw, size_t *rawLength);

  /// One key pair and its three files, in the order private key, public key,
  /// hash. 1 all written; -1 after the failing step's message. Not virtual:
  /// it hides Crypto::GenerateKeys (the RSA flow) rather than overriding it,
  /// so a call through a Crypto reference makes an RSA pair.
  int GenerateKeys(const unsigned char *privateKeyPath, const unsigned char *publicKeyPath,
                   const unsigned char *hashPath, const unsigned char *password, CIHERTYPE cipher);

  /// The pairwise test of a key pair just made, before its files are placed:
  /// privatePem, the encrypted private-key PEM as it was made, opens with
  /// password; its public point is xy (X||Y, the public key as made); and an
  /// ECDSA signature made with it over SHA-256 of a fixed message verifies
  /// under the public key xy on the engine's curve. 1 all hold; -1 any does
  /// not. Prints nothing (the caller names the packet); the opened key is
  /// wiped when it goes.
  int CheckKeyPair(const std::string &privatePem, const unsigned char *password, const std::string &xy);

  int curveNID() const { return curve_; }

 private:
  int curve_;
};
