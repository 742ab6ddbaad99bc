// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The generation phase: the run state into key packets on disk.
#include <QString>

class EC_Crypto;

/// Selects the curve, writes the single packet or the numbered packets with
/// their record hashes and the table hash, and prints the summaries. The
/// folders of a packet are flushed to the disk once its files are in place,
/// and the table hash's once it is.
/// Ends the process with exit code 1 at the first failure.
void GenerateKeyPackets(EC_Crypto &engine);
