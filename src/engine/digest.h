// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// SHA-256, the one digest of key sets, computed one way for every caller.
#include <cstddef>

namespace qkg {

/// The length of a SHA-256 digest, and of every hash file of a set.
constexpr size_t kSha256Size = 32;

/// SHA-256 of size bytes at data into out (kSha256Size bytes). The method is
/// fetched from the library for each call, so the library's configuration at
/// that moment decides (a FIPS configuration without a FIPS provider refuses
/// it). False when the library refuses; out is then unspecified. Prints nothing.
bool Sha256(const void *data, size_t size, unsigned char *out);

}  // namespace qkg
