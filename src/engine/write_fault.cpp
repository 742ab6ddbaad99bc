// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "write_fault.h"

namespace qkg {

namespace {

// Process-wide: a test sets it before the writes it means to fail, in the
// process that writes (the program's own end-to-end children included).
WriteFaultHook g_faultHook = nullptr;

}  // namespace

void SetWriteFaultHook(WriteFaultHook hook) { g_faultHook = hook; }

int InjectedFault(const std::string &path, WriteStep step) {
  return g_faultHook != nullptr ? g_faultHook(path.c_str(), step) : 0;
}

}  // namespace qkg
