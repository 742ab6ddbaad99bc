// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "known_curves.h"

#include <openssl/obj_mac.h>

namespace test {

// Entry i carries selector i + 1, so kKnownCurves[0] is prime256v1. rawSize is two coordinates, 2
// * 32 = 64 or 2 * 48 = 96; derSize adds a header whose length follows the curve's OID, hence 91
// and 92 for 64.
const KnownCurve kKnownCurves[4] = {
    {1, NID_X9_62_prime256v1, "prime256v1", "prime256v1", "Prime256v1 curve is selected. \n",
     "Generating Prime256v1 keys... \n", 64, 91},
    {2, NID_brainpoolP256t1, "brainpoolP256t1", "brainpoolP256t1", "brainpoolP256t1 curve is selected.\n",
     "Generating brainpoolP256t1 keys... \n", 64, 92},
    {3, NID_secp384r1, "prime384v1", "secp384r1", "prime384v1 curve is selected.\n",
     "Generating Prime384v1 keys... \n", 96, 120},
    {4, NID_brainpoolP384t1, "brainpoolP384t1", "brainpoolP384t1", "brainpoolP384t1 curve is selected.\n",
     "Generating brainpoolP384t1 keys... \n", 96, 124},
};

}  // namespace test
