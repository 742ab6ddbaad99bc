// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "value_choice.h"

#include "digest.h"
#include "file_names.h"

namespace qkg::keycheck {

namespace {

// Decides which hash a finished check report presents and supplies the texts that describe that
// choice. ValueChoiceProblem judges the request against the packet set alone, so it needs no
// report. ChooseValue then settles the report's value, valueFile and valuePacket. ValueWhat,
// ValueCName and ValueJsonKind read valueKind and valuePacket back from the report, so they
// describe the choice only after ChooseValue has run. In valuePacket, -1 stands for the whole
// numbered set.
std::string Index(int packet) { return PacketIndexText(packet).toStdString(); }

bool OneKey(const Report &report) { return report.packets.size() == 1; }

// The packet a per-key value is of: the one asked for, or the set's only key.
int KeyPacket(const PacketSet &set, int packet) {
  // A packet asked for is returned unchecked, so callers test its range themselves. Without one, a
  // set of one key gives 0 and a set of eight gives -1, meaning that no single key is chosen.
  return packet >= 0 ? packet : set.packets.size() == 1 ? 0 : -1;
}

}  // namespace

size_t ValueSize(ValueKind kind) { return kind == ValueKind::kSpkiSha384 ? kSha384Size : kSha256Size; }

const char *ValueKindOption(ValueKind kind) {
  switch (kind) {
    case ValueKind::kXy:
      return "xy";
    case ValueKind::kSpkiSha256:
      return "spki-sha256";
    case ValueKind::kSpkiSha384:
      return "spki-sha384";
  }
  return "";
}

std::string ValueChoiceProblem(const PacketSet &set, ValueKind kind, int packet) {
  const int count = static_cast<int>(set.packets.size());
  // Tested before the range, because packet 0 of a single unnumbered packet would pass that test
  // although it has no index to name.
  if (packet >= 0 && !set.numbered)
    return "--packet " + Index(packet) + ": a single packet has no packet number; leave --packet out";
  if (packet >= count)
    return "--packet " + Index(packet) + ": the numbered set has " + std::to_string(count) +
           (count == 1 ? " packet (00)" : " packets (00 to " + Index(count - 1) + ")");
  // kXy is exempt because without a packet it means the hash of the whole set.
  if (kind != ValueKind::kXy && KeyPacket(set, packet) < 0)
    return std::string("--value ") + ValueKindOption(kind) + " is the hash of one key; give --packet 00 to " +
           Index(count - 1) + " for the key the device checks";
  return {};
}

void ChooseValue(Report *report, ValueKind kind, int packet) {
  report->valueKind = kind;
  report->valuePacket = packet;
  if (!report->ok()) return;
  const int key = KeyPacket(report->set, packet);
  // The check has already left this value in the report, so only valuePacket is settled: -1 for a
  // numbered set, even one of a single key, and 0 for an unnumbered packet.
  if (kind == ValueKind::kXy && packet < 0) {
    report->valuePacket = report->set.numbered ? -1 : 0;
    return;
  }
  if (key < 0 || key >= static_cast<int>(report->packets.size())) return;  // refused before the check
  const PacketReport &p = report->packets[static_cast<size_t>(key)];
  report->valuePacket = key;
  switch (kind) {
    case ValueKind::kXy:
      report->value = p.recordHash;
      report->valueFile = report->packets.size() > 1 ? p.hash.path : p.publicKey.path;
      return;
    case ValueKind::kSpkiSha256:
      report->value = p.spkiSha256;
      break;
    case ValueKind::kSpkiSha384:
      report->value = p.spkiSha384;
      break;
  }
  report->valueFile = p.publicKey.path;
}

std::string ValueWhat(const Report &report) {
  // Numbering decides the wording, not the number of keys: a numbered set of one key still reads
  // "packet 00" or "table hash of 1 packet".
  const bool single = !report.set.numbered;
  const std::string of = single ? std::string("the packet") : "packet " + Index(report.valuePacket);
  switch (report.valueKind) {
    case ValueKind::kXy:
      if (single) return "public-key hash of the packet";
      if (report.valuePacket < 0)
        return "table hash of " + std::to_string(report.packets.size()) +
               (OneKey(report) ? " packet" : " packets");
      return "record hash of " + of;
    case ValueKind::kSpkiSha256:
      return "SHA-256 of " + of + "'s DER SubjectPublicKeyInfo";
    case ValueKind::kSpkiSha384:
      return "SHA-384 of " + of + "'s DER SubjectPublicKeyInfo";
  }
  return {};
}

std::string ValueUsers(ValueKind kind) {
  switch (kind) {
    case ValueKind::kXy:
      return {};
    case ValueKind::kSpkiSha256:
      return "the ROTPK hash TF-A checks (HASH_ALG sha256, its default) and the key hash MCUboot checks";
    case ValueKind::kSpkiSha384:
      return "the ROTPK hash TF-A checks when built with HASH_ALG=sha384";
  }
  return {};
}

// Splits the cases exactly as ValueJsonKind does, so a new kind needs a name in both.
std::string ValueCName(const Report &report) {
  switch (report.valueKind) {
    case ValueKind::kXy:
      if (!report.set.numbered) return "quorix_public_key_hash";
      return report.valuePacket < 0 ? "quorix_table_hash" : "quorix_record_hash";
    case ValueKind::kSpkiSha256:
      return "quorix_spki_sha256";
    case ValueKind::kSpkiSha384:
      return "quorix_spki_sha384";
  }
  return {};
}

const char *ValueJsonKind(const Report &report) {
  switch (report.valueKind) {
    case ValueKind::kXy:
      if (!report.set.numbered) return "public_key_hash";
      return report.valuePacket < 0 ? "table_hash" : "record_hash";
    case ValueKind::kSpkiSha256:
      return "spki_sha256";
    case ValueKind::kSpkiSha384:
      return "spki_sha384";
  }
  return "";
}

}  // namespace qkg::keycheck
