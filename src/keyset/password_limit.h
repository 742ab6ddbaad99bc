// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The longest password a private key of a set is encrypted under.
#include <cstddef>

namespace qkg {

/// In UTF-8 bytes. OpenSSL 3.0's PEM writer encrypts under at most the first
/// 1024 bytes of a pass phrase and drops the rest without a word, while its
/// readers use every byte given: a key written under a longer password would
/// not open with it. 1023 is the most every writer takes whole (the library's
/// own callbacks keep one byte of their 1024 for a NUL).
constexpr size_t kMaxPasswordBytes = 1023;

}  // namespace qkg
