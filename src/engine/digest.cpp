// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "digest.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include "ossl_ptr.h"

namespace qkg {

namespace {

bool Digest(const char *name, size_t expected, const void *data, size_t size, unsigned char *out) {
  // An explicit fetch costs less than the implicit one that EVP_sha256()
  // makes EVP_DigestInit_ex do, and sees the configuration as it is now.
  const MdPtr md(EVP_MD_fetch(nullptr, name, nullptr));
  MdCtxPtr ctx(md ? EVP_MD_CTX_new() : nullptr);
  unsigned int length = 0;
  if (!ctx || (data == nullptr && size > 0) || out == nullptr ||
      EVP_DigestInit_ex(ctx.get(), md.get(), nullptr) != 1 || EVP_DigestUpdate(ctx.get(), data, size) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), out, &length) != 1 || length != expected) {
    ERR_clear_error();
    return false;
  }
  return true;
}

}  // namespace

bool Sha256(const void *data, size_t size, unsigned char *out) {
  return Digest("SHA256", kSha256Size, data, size, out);
}

bool Sha384(const void *data, size_t size, unsigned char *out) {
  return Digest("SHA384", kSha384Size, data, size, out);
}

}  // namespace qkg
