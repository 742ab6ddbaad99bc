// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The four curves as the tests know them.
#include <cstddef>

namespace test {

/// The four curves as the tests know them, in selector order: the names and
/// sizes a key on each is read back with, and the engine's lines about it.
struct KnownCurve {
  char selector;               // the -ecc digit and the first byte of a record
  int nid;                     // OpenSSL's identifier
  const char *name;            // as the program names it ("prime384v1")
  const char *opensslName;     // as OpenSSL names it ("secp384r1")
  const char *selectedLine;    // the engine's line when the curve is set
  const char *generatingLine;  // the engine's line before a key pair is made
  size_t rawSize;              // X||Y
  size_t derSize;              // SubjectPublicKeyInfo, named curve, uncompressed point
};
extern const KnownCurve kKnownCurves[4];

}  // namespace test
