// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "key_attributes.h"

#include <openssl/evp.h>

namespace qkg::token {

std::string PrivateKeyProblem(const Token &token, CK_OBJECT_HANDLE key) {
  static const struct {
    CK_ATTRIBUTE_TYPE type;
    const char *name;
    bool value;
  } kFlags[] = {
      {CKA_TOKEN, "CKA_TOKEN", true},
      {CKA_PRIVATE, "CKA_PRIVATE", true},
      {CKA_SENSITIVE, "CKA_SENSITIVE", true},
      {CKA_ALWAYS_SENSITIVE, "CKA_ALWAYS_SENSITIVE", true},
      {CKA_EXTRACTABLE, "CKA_EXTRACTABLE", false},
      {CKA_NEVER_EXTRACTABLE, "CKA_NEVER_EXTRACTABLE", true},
      {CKA_LOCAL, "CKA_LOCAL", true},
      {CKA_SIGN, "CKA_SIGN", true},
      {CKA_DERIVE, "CKA_DERIVE", false},
      {CKA_DECRYPT, "CKA_DECRYPT", false},
      {CKA_UNWRAP, "CKA_UNWRAP", false},
  };
  for (const auto &flag : kFlags) {
    const int value = token.Flag(key, flag.type);
    if (value == (flag.value ? 1 : 0)) continue;
    return std::string(flag.name) + " is " + (value < 0 ? "unreadable" : value == 1 ? "true" : "false") +
           ", not " + (flag.value ? "true" : "false");
  }
  std::string value;
  const CK_RV rv = token.Attribute(key, CKA_VALUE, &value);
  if (!value.empty()) OPENSSL_cleanse(&value[0], value.size());
  if (rv == CKR_OK) return "its value (CKA_VALUE) can be read";
  return "";
}

std::string ChallengeDigest(const std::string &context, const std::string &bytes) {
  const std::string message = context + bytes;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_MD *sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  const bool ok = sha256 != nullptr && EVP_Digest(message.data(), message.size(), digest, &size, sha256, nullptr) == 1;
  EVP_MD_free(sha256);
  return ok ? std::string(reinterpret_cast<char *>(digest), size) : std::string();
}

}  // namespace qkg::token
