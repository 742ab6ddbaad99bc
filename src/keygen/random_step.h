// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
class Crypto;

namespace qkg {

/// The random-data step of a run: prints what it will do, writes randSize
/// random bytes to randPath through the engine and reports the outcome
/// (randSize is never negative: the command line refuses such a size).
/// Ends the process with exit code 1 on failure; returns on success.
void RandomDataStep(Crypto &engine);

}  // namespace qkg
