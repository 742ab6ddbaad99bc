// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The generation phase: the run state into key packets on disk.
#include <QString>

class EC_Crypto;

namespace qkg {

/// Selects the curve, makes the files of the run's plan (runOutputPlan): the
/// single packet or the numbered packets with their record hashes and the
/// table hash, printing each packet's lines as it is made. Nothing is placed
/// before every file is made; then each file is flushed, all are placed (per
/// packet the public key, private key and hash file, the table hash last)
/// and each folder is flushed once. Ends the process with exit code 1 at the
/// first failure: before the placing, every earlier file is as it was.
void GenerateKeyPackets(EC_Crypto &engine);

}  // namespace qkg
