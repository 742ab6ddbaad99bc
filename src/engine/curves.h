// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The four curves the program makes keys on, in one table: the run's curve
// selector (also the first byte of a packet's hash record), the library's
// identifier, the names an operator types, the sizes and encodings of a
// public key, and the engine's lines about the curve.
#include <cstddef>
#include <cstdint>

namespace qkg {

struct Curve {
  uint8_t selector;               ///< 1 to 4, the -ecc digit and the record's first byte
  int nid;                        ///< OpenSSL's identifier
  const char *name;               ///< the -ecc name (compared without regard to case)
  const char *libraryName;        ///< OpenSSL's short name ("secp384r1" for prime384v1)
  size_t coordinateSize;          ///< bytes of X, and of Y
  const unsigned char *spkiHead;  ///< DER SubjectPublicKeyInfo, named curve, up to and including the 0x04
  size_t spkiHeadSize;
  const char *selectedLine;    ///< printed when the engine's curve is set
  const char *generatingLine;  ///< printed before a key pair is made
};

/// The four curves, by selector order.
extern const Curve kCurves[4];

/// The curve with this selector (1 to 4), or null.
const Curve *CurveBySelector(int selector);
/// The curve with this OpenSSL identifier, or null.
const Curve *CurveByNid(int nid);

}  // namespace qkg
