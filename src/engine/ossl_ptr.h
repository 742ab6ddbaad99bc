// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// Owning pointers for OpenSSL objects, so every path releases what it made.
#include <memory>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

namespace qkg {

// Turns a library release function into a deleter type, so that a unique_ptr frees its object on
// each way out of a scope. The function is a template argument, not a stored pointer: the deleter
// carries no state, and each alias is bound to one release call at compile time.
template <typename T, void (*Free)(T *)>
struct OsslDeleter {
  void operator()(T *p) const { Free(p); }
};

using PkeyPtr = std::unique_ptr<EVP_PKEY, OsslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, OsslDeleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, OsslDeleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using BioPtr = std::unique_ptr<BIO, OsslDeleter<BIO, BIO_free_all>>;
using BnPtr = std::unique_ptr<BIGNUM, OsslDeleter<BIGNUM, BN_free>>;
using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, OsslDeleter<ECDSA_SIG, ECDSA_SIG_free>>;
using MdPtr = std::unique_ptr<EVP_MD, OsslDeleter<EVP_MD, EVP_MD_free>>;
using GroupPtr = std::unique_ptr<EC_GROUP, OsslDeleter<EC_GROUP, EC_GROUP_free>>;
using PointPtr = std::unique_ptr<EC_POINT, OsslDeleter<EC_POINT, EC_POINT_free>>;

// OPENSSL_free is a macro, which has no address to pass as a template argument; this gives it one.
inline void FreeOsslBytes(unsigned char *p) { OPENSSL_free(p); }
using OsslBytesPtr = std::unique_ptr<unsigned char, OsslDeleter<unsigned char, FreeOsslBytes>>;
// Separate from the unsigned char version because Free must take exactly T *.
inline void FreeOsslChars(char *p) { OPENSSL_free(p); }
using OsslCharsPtr = std::unique_ptr<char, OsslDeleter<char, FreeOsslChars>>;

}  // namespace qkg
