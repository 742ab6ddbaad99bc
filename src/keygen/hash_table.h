// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The run-state side of a numbered run's hashes: the record-hash file writer
// and the buffers of the run (pubKeysTable, newPubKeysHashTable,
// tableHashValue, read and written here under algoEccType and numberKeys).
#include <cstdint>

#include "record_hash.h"

/// Replaces the file at path by the record hash of rawKey (qkg::ReplaceFile,
/// mode 0644, the key hash file's; made only, while the run's staged set
/// lives). 0 written; -1 (errno) when it cannot be,
/// the file at path as it was. Prints nothing.
int SaveHashPubKey_2(const unsigned char *rawKey, const char *path);

/// Fills newPubKeysHashTable with the record hashes of all eight slots of
/// pubKeysTable under the run's curve selector.
void createHashTable();

/// Fills tableHashValue with SHA-256 over the first numberKeys record hashes.
void calculateTableHashValue();
