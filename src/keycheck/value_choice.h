// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// Which value to program, as each boot ROM checks a key: this project's
// X||Y hash, record hash and table hash, or the hash of the key's DER
// SubjectPublicKeyInfo that TF-A and MCUboot check; for the whole set or for
// one packet of it. Pure.
#include <cstddef>
#include <string>

#include "check.h"
#include "options.h"
#include "set.h"

namespace qkg::keycheck {

/// The size in bytes of a value of kind: 32, or 48 for SHA-384.
size_t ValueSize(ValueKind kind);

/// "xy", "spki-sha256", "spki-sha384": as --value names it.
const char *ValueKindOption(ValueKind kind);

/// Why a set cannot give the value asked for (a usage error, without the
/// program's name), or empty: --packet names no packet of the set (a single
/// packet has no number), or a key's hash is asked of a set of eight without
/// --packet. packet: -1 for none.
std::string ValueChoiceProblem(const PacketSet &set, ValueKind kind, int packet);

/// Once report holds no finding, makes its value the one asked for (its
/// value, valueFile, valueKind and valuePacket): the check's own value for
/// kXy without a packet; else the packet's record hash (kXy; its hash file
/// holds it in a set of eight, else it is computed from its public key), or
/// the hash of its public key's SubjectPublicKeyInfo. A set of one key gives
/// that key's value without --packet. A report with a finding keeps no
/// value; only the kind and packet asked for are noted in it.
void ChooseValue(Report *report, ValueKind kind, int packet);

/// What the value is, for the heading and the C header: "table hash of 8
/// packets", "SHA-256 of packet 05's DER SubjectPublicKeyInfo", ...
std::string ValueWhat(const Report &report);
/// Which boot ROMs check it, as a clause: "what TF-A checks as the ROTPK hash
/// (HASH_ALG sha256) and MCUboot as the hardware key hash"; empty for this
/// project's own values.
std::string ValueUsers(ValueKind kind);
/// The C identifier of the value in a C header: "quorix_table_hash", ...
std::string ValueCName(const Report &report);
/// The value's kind in JSON: "table_hash", "public_key_hash", "record_hash",
/// "spki_sha256", "spki_sha384".
const char *ValueJsonKind(const Report &report);

}  // namespace qkg::keycheck
