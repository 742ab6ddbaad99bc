// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// Bytes of a secret (a PIN) that are wiped when they go.
#include <cstddef>
#include <string>

#include <openssl/crypto.h>

namespace qkg::token {

class Secret {
 public:
  Secret() = default;
  ~Secret() { Wipe(); }
  Secret(const Secret &) = delete;
  Secret &operator=(const Secret &) = delete;

  /// The bytes, to be filled in place (reserve first: a reallocation would
  /// leave a copy behind).
  std::string &bytes() { return bytes_; }
  const std::string &bytes() const { return bytes_; }
  /// Overwrites the bytes and empties them.
  void Wipe() {
    if (!bytes_.empty()) OPENSSL_cleanse(&bytes_[0], bytes_.size());
    bytes_.clear();
  }

 private:
  std::string bytes_;
};

}  // namespace qkg::token
