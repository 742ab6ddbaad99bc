// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace qkg {

/// The whole run: start-up, banner, command mode or dialogue, generation,
/// random data. Never returns: every path ends in exitKeyGen.
[[noreturn]] void RunKeyGen(int argc, char **argv);

}  // namespace qkg
