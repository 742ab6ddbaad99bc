// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The hashes that bind the packets of a numbered run together. A packet's
// record is 68 bytes: the curve selector, three zero bytes, then the first 64
// bytes of its raw public key (X||Y). Its record hash is SHA-256 of the
// record; the table hash is SHA-256 of the record hashes in packet order.
// Pure: SHA-256 through the engine's one digest (qkg::Sha256).
#include <cstdint>

#include <QByteArray>
#include <QList>

#include "digest.h"

namespace qkg {

constexpr int kHashRecordSize = 68;

/// qkg::Sha256 of size bytes at data as an array: qkg::kSha256Size raw
/// bytes, or an empty array when the library refuses the digest.
QByteArray Sha256Array(const unsigned char *data, int size);

/// The record of a raw public key (at least 64 readable bytes) under a curve
/// selector.
QByteArray PacketRecord(uint8_t selector, const unsigned char *rawKey);
/// SHA-256 of that record: what a packet's hash file of an eight-packet run holds.
QByteArray RecordHash(uint8_t selector, const unsigned char *rawKey);
/// SHA-256 over the record hashes (32 bytes each) concatenated in order.
QByteArray TableHash(const QList<QByteArray> &recordHashes);

}  // namespace qkg
