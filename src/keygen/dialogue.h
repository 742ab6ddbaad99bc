// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace qkg {

/// Interactive mode: asks for the output folder, the number of packets, the
/// passwords, the curve and the cipher, and fills the run state. Ends the
/// process with exit code 1 when the folder cannot be had or input ends.
void RunDialogue();

}  // namespace qkg
