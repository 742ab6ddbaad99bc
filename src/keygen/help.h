// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once

/// Prints the help text. Never ends the process; callers pick the exit code.
void ShowHelp();
/// Prints "Version: " + the program version.
void ShowVersion();
