// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "key_attributes.h"

#include <openssl/evp.h>

namespace qkg::token {

namespace {

// The flags, the label, the id and the value in one call, as a token may read
// its object from disk for each: every attribute of a template is answered,
// so a value that cannot be read comes back as CKR_ATTRIBUTE_SENSITIVE with
// the others filled in. True when all that holds; label and id are set.
template <size_t N>
bool AllHoldInOneCall(const Token &token, CK_OBJECT_HANDLE key, const CK_ATTRIBUTE_TYPE (&types)[N],
                      const bool (&expected)[N], std::string *label, std::string *id) {
  CK_BBOOL flags[N] = {};
  unsigned char labelBytes[256], idBytes[256], value[8];
  CK_ATTRIBUTE t[N + 3];
  for (size_t i = 0; i < N; ++i) t[i] = {types[i], &flags[i], sizeof flags[i]};
  t[N] = {CKA_LABEL, labelBytes, sizeof labelBytes};
  t[N + 1] = {CKA_ID, idBytes, sizeof idBytes};
  t[N + 2] = {CKA_VALUE, value, sizeof value};
  const CK_RV rv = token.f()->C_GetAttributeValue(token.session(), key, t, N + 3);
  OPENSSL_cleanse(value, sizeof value);
  if (rv != CKR_ATTRIBUTE_SENSITIVE || t[N + 2].ulValueLen != CK_UNAVAILABLE_INFORMATION) return false;
  for (size_t i = 0; i < N; ++i)
    if (t[i].ulValueLen != sizeof(CK_BBOOL) || (flags[i] != 0) != expected[i]) return false;
  if (t[N].ulValueLen > sizeof labelBytes || t[N + 1].ulValueLen > sizeof idBytes) return false;
  if (label != nullptr) label->assign(reinterpret_cast<char *>(labelBytes), t[N].ulValueLen);
  if (id != nullptr) id->assign(reinterpret_cast<char *>(idBytes), t[N + 1].ulValueLen);
  return true;
}

}  // namespace

std::string PrivateKeyProblem(const Token &token, CK_OBJECT_HANDLE key, std::string *label, std::string *id) {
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
  CK_ATTRIBUTE_TYPE types[sizeof kFlags / sizeof kFlags[0]];
  bool expected[sizeof kFlags / sizeof kFlags[0]];
  for (size_t i = 0; i < sizeof kFlags / sizeof kFlags[0]; ++i) {
    types[i] = kFlags[i].type;
    expected[i] = kFlags[i].value;
  }
  if (AllHoldInOneCall(token, key, types, expected, label, id)) return "";
  // One by one, to say which does not hold.
  if (label != nullptr && token.Attribute(key, CKA_LABEL, label) != CKR_OK) label->clear();
  if (id != nullptr && token.Attribute(key, CKA_ID, id) != CKR_OK) id->clear();
  for (const auto &flag : kFlags) {
    const int value = token.Flag(key, flag.type);
    if (value == (flag.value ? 1 : 0)) continue;
    return std::string(flag.name) + " is " +
           (value < 0    ? "unreadable"
            : value == 1 ? "true"
                         : "false") +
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
  const bool ok =
      sha256 != nullptr && EVP_Digest(message.data(), message.size(), digest, &size, sha256, nullptr) == 1;
  EVP_MD_free(sha256);
  return ok ? std::string(reinterpret_cast<char *>(digest), size) : std::string();
}

}  // namespace qkg::token
