// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// SHA-256, the one digest of key sets, computed one way for every caller;
// SHA-384 for the key hashes of other boot ROMs.
#include <cstddef>

namespace qkg {

/// The length of a SHA-256 digest, and of every hash file of a set.
constexpr size_t kSha256Size = 32;

/// SHA-256 of size bytes at data into out (kSha256Size bytes). The method is
/// fetched from the library for each call, so the library's configuration at
/// that moment decides (a FIPS configuration without a FIPS provider refuses
/// it). False when the library refuses; out is then unspecified. Prints nothing.
bool Sha256(const void *data, size_t size, unsigned char *out);

/// The length of a SHA-384 digest.
constexpr size_t kSha384Size = 48;

/// SHA-384 of size bytes at data into out (kSha384Size bytes), as Sha256
/// computes its digest: for the values other boot ROMs check.
bool Sha384(const void *data, size_t size, unsigned char *out);

}  // namespace qkg
