// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "curves.h"

#include <openssl/obj_mac.h>

namespace qkg {

namespace {

// SEQUENCE { SEQUENCE { id-ecPublicKey, curve OID }, BIT STRING { 00 04 ... } }
const unsigned char kP256Head[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                   0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                   0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
const unsigned char kBp256t1Head[] = {0x30, 0x5a, 0x30, 0x14, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce,
                                      0x3d, 0x02, 0x01, 0x06, 0x09, 0x2b, 0x24, 0x03, 0x03, 0x02,
                                      0x08, 0x01, 0x01, 0x08, 0x03, 0x42, 0x00, 0x04};
const unsigned char kP384Head[] = {0x30, 0x76, 0x30, 0x10, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02,
                                   0x01, 0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x22, 0x03, 0x62, 0x00, 0x04};
// With 28 bytes here and 96 of coordinates the encoding takes 124.
const unsigned char kBp384t1Head[] = {0x30, 0x7a, 0x30, 0x14, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce,
                                      0x3d, 0x02, 0x01, 0x06, 0x09, 0x2b, 0x24, 0x03, 0x03, 0x02,
                                      0x08, 0x01, 0x01, 0x0c, 0x03, 0x62, 0x00, 0x04};

static_assert(NID_X9_62_prime256v1 == 415 && NID_brainpoolP256t1 == 928 && NID_secp384r1 == 715 &&
                  NID_brainpoolP384t1 == 932,
              "curve NIDs are part of the engine's interface");

}  // namespace

const Curve kCurves[4] = {
    {1, NID_X9_62_prime256v1, "prime256v1", "prime256v1", 32, kP256Head, sizeof kP256Head,
     "Prime256v1 curve is selected. \n", "Generating Prime256v1 keys... \n"},
    {2, NID_brainpoolP256t1, "brainpoolP256t1", "brainpoolP256t1", 32, kBp256t1Head, sizeof kBp256t1Head,
     "brainpoolP256t1 curve is selected.\n", "Generating brainpoolP256t1 keys... \n"},
    {3, NID_secp384r1, "prime384v1", "secp384r1", 48, kP384Head, sizeof kP384Head,
     "prime384v1 curve is selected.\n", "Generating Prime384v1 keys... \n"},
    {4, NID_brainpoolP384t1, "brainpoolP384t1", "brainpoolP384t1", 48, kBp384t1Head, sizeof kBp384t1Head,
     "brainpoolP384t1 curve is selected.\n", "Generating brainpoolP384t1 keys... \n"},
};

const Curve *CurveBySelector(int selector) {
  // Both bounds are tested before indexing: 3 gives kCurves[2], while 0, 5 and negative values
  // give null.
  return selector >= 1 && selector <= 4 ? &kCurves[selector - 1] : nullptr;
}

// Goes by the identifier field, so row order does not matter here. An unlisted number, 0 included,
// gives null, which callers must check.
const Curve *CurveByNid(int nid) {
  for (const Curve &curve : kCurves)
    if (curve.nid == nid) return &curve;
  return nullptr;
}

}  // namespace qkg
