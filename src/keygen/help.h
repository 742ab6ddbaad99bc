// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The help and version texts, and the one way to end a run with the help.
#include <QString>

/// Prints the help text. Never ends the process; callers pick the exit code.
void ShowHelp();

namespace qkg {

/// Prints "Version: " + the program version.
void ShowVersion();
/// Prints message as an error line (nothing when it is empty), then the help
/// text, and ends the process with exit code 1.
[[noreturn]] void FailWithHelp(const QString &message = QString());

}  // namespace qkg
