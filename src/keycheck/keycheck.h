// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// quorix-keycheck: checks a packet set before its hash is programmed into
// devices, and prints the value to program.

namespace qkg::keycheck {

/// The whole program: reads argv, checks, prints. Returns the exit code:
/// 0 every check holds, 1 a finding (or the report could not be written),
/// 2 a usage error.
int RunKeycheck(int argc, char **argv);

}  // namespace qkg::keycheck
