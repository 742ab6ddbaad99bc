// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "known_curves.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "crypto.h"

#include "test_support.h"

namespace test {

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
