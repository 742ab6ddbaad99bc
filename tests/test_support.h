// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the unit and the end-to-end tests share, one header per concern:
// standard output captured, the built programs run, the four curves and the
// generator's output as the tests know them, scratch folders and file
// systems, key material made and read back with OpenSSL's own writers and
// readers (independent of the engine and of the checker), the engine's
// signing calls, and the key-pair check.
#include <string>

#include "engine_signing.h"
#include "generator_output.h"
#include "key_material.h"
#include "key_pair_check.h"
#include "known_curves.h"
#include "program_runs.h"
#include "scratch_files.h"
#include "stdout_capture.h"

namespace test {
/// The bytes of s as the engine takes paths and passwords (NUL-terminated).
inline const unsigned char *Bytes(const std::string &s) {
  return reinterpret_cast<const unsigned char *>(s.c_str());
}
/// The same, writable, for the engine's operations that take unsigned char*.
inline unsigned char *MutableBytes(std::string &s) { return reinterpret_cast<unsigned char *>(&s[0]); }

}  // namespace test
