// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The key engine's base: library start-up, key files, digests, RSA operations.
// Most operations return 1 on success and -1 (or 0 where noted) on failure,
// after printing their message through MessageOut. Two count differently:
// generateRandom returns 0 on success, and Buffer_Cleanup 0 for a null buffer.
// KeyGen prints the library's errors to stderr, and a few lines go straight
// to stdout, uncoloured (noted at each).
// Nothing here ends the process, except randomByte when the random generator
// fails.
// Paths and passwords are NUL-terminated UTF-8 byte strings; a path in a
// message is printed as UTF-8, with U+FFFD in place of bytes that are not.
#include <cstddef>

#include <openssl/evp.h>

#include "message_out.h"

/// Cipher of the encrypted private-key file.
enum CIHERTYPE {
  AES_128_CBC = 0,
  AES_256_CBC = 1,
};

class Crypto {
 public:
  /// Starts the library (strings, ciphers, digests, default configuration).
  Crypto();
  ~Crypto() = default;

  // --- Operations that depend on the key type -------------------------------

  /// RSA-4096 key generation with a key check. 1 generated and checked;
  /// 0 not generated; -1 the check failed or the library queued errors.
  /// A failed generation prints only the library's errors, to stderr.
  virtual int KeyGen(EVP_PKEY **key);
  /// RSA PKCS#1 v1.5 over a SHA-256 digest, with a self-check. 1 signed and
  /// verified; 0 signed but not verified (the signature is still handed out);
  /// -1 failure. The signature buffer is the caller's (OPENSSL_free).
  virtual int sign(unsigned char *digest, size_t digestLength, unsigned char **signature,
                   size_t *signatureLength, EVP_PKEY *key);
  /// Base version refuses: prints "Not supported operation" and returns 0.
  virtual int GetPubKeyBin(EVP_PKEY *key, unsigned char **raw, size_t *rawLength);

  // --- Buffers and digests ----------------------------------------------------

  /// Releases an engine buffer: 0 for a null buffer, 1 otherwise.
  int Buffer_Cleanup(unsigned char *buffer);
  /// SHA-256 of data into the caller's buffer *digest (at least 32 bytes);
  /// *digestLength becomes 32. SHA-256 is fetched from the library for each
  /// call, so a provider set-up that refuses it fails only the calls made
  /// while it does.
  int CalculateDigest(const unsigned char *data, size_t length, unsigned char **digest, size_t *digestLength);
  /// DER SubjectPublicKeyInfo of the key; *der is the caller's (OPENSSL_free),
  /// also when -1 is returned after the buffer was made.
  int GetPubKeyDER(EVP_PKEY *key, unsigned char **der, size_t *derLength);
  int GetPubKeyDER(const unsigned char *path, unsigned char **der, size_t *derLength);
  /// SHA-256 over the raw public key (virtual GetPubKeyBin) into *digest. When
  /// there is no raw key, its line goes straight to stdout, uncoloured.
  int GetHashPubKey(EVP_PKEY *key, unsigned char **digest, size_t *digestLength);

  // --- Key files ----------------------------------------------------------------

  /// Readers: *key is null on entry and the caller's (EVP_PKEY_free) on success;
  /// no key is left behind on failure. None asks for a pass phrase on the
  /// terminal.
  /// ReadPubKey reads what PEM_read_PUBKEY reads: the first PEM block it can
  /// decode as a public key, "PUBLIC KEY" and PKCS#1 "RSA PUBLIC KEY" alike.
  int ReadPubKey(const unsigned char *path, EVP_PKEY **key);
  int ReadPrvKey(const unsigned char *path, EVP_PKEY **key);
  int ReadEncPrvKey(const unsigned char *path, EVP_PKEY **key, const unsigned char *password);

  /// The writers replace the file at path through qkg::FileReplacement
  /// (secure_file.h): a new owner-only file, flushed to the disk and then put
  /// in place; on failure the file at path is as it was. The folder is not
  /// flushed (qkg::SyncFolder). While a qkg::StagedFiles set lives, the file
  /// is only made, for the set to place with the others.
  ///
  /// Unencrypted private-key PEM, owner-only (0600).
  int SavePrvKey(const unsigned char *path, EVP_PKEY *key);
  /// Encrypted PKCS#8 PEM (PBES2 with the given cipher); final mode 0400.
  int SaveEncPrvKey(const unsigned char *path, EVP_PKEY *key, const unsigned char *password,
                    const EVP_CIPHER *cipher);
  /// Public-key PEM; final mode 0444. A failed write returns 0.
  int SavePubKey(const unsigned char *path, EVP_PKEY *key);
  /// 32-byte SHA-256 of the raw public key; final mode 0644.
  int SaveHashPubKey(EVP_PKEY *key, const unsigned char *path);
  /// Writes length bytes of data (the table hash); final mode 0444.
  /// 1 written; -1 after "Error: Creating file fails: " + path.
  int SaveHashTableHash(const unsigned char *data, int length, const unsigned char *path);

  // --- Flows ------------------------------------------------------------------

  /// RSA key pair and its files (encrypted private key, public key, hash).
  int GenerateKeys(const unsigned char *privateKeyPath, const unsigned char *publicKeyPath,
                   const unsigned char *hashPath, const unsigned char *password, CIHERTYPE cipher);
  /// Reads the encrypted private key, hashes data with SHA-256 and signs it with
  /// the virtual sign. The signature is the caller's (OPENSSL_free).
  int GenerateSignature(const unsigned char *data, size_t length, const unsigned char *privateKeyPath,
                        const unsigned char *password, unsigned char **signature, size_t *signatureLength);
  /// Prints p, q, n, e and d of an RSA or RSA-PSS key (every key that
  /// EVP_PKEY_get1_RSA takes) straight to stdout, uncoloured.
  void DisplayRSAKeyParams(EVP_PKEY *key);

  /// Writes size cryptographically secure random bytes to path: drawn
  /// straight into a new file beside it (memory use does not grow with size),
  /// which replaces the file at path once every byte is drawn, and is flushed
  /// to the disk together with its folder. A new file gets 0644 less the
  /// umask; one that replaces a file takes that file's permission bits without
  /// group and other write. 0 written; -1 after its message, the file at path
  /// as it was unless only the flush of its folder failed.
  int generateRandom(int size, const unsigned char *path);
};

/// One byte from the same secure generator that generateRandom uses. Ends the
/// process (abort) when the generator fails: one byte cannot carry a failure,
/// and a predictable byte is worse than stopping.
unsigned char randomByte();
