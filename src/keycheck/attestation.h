// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The ceremony record of a checked set: an in-toto Statement (v1) whose
// subjects are the set's files and whose predicate says what was checked,
// in a DSSE envelope signed by every key of the set; and its verification
// against a folder with nothing but the set's own public keys.
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include <QByteArray>
#include <QString>

#include "check.h"
#include "file.h"
#include "options.h"
#include "ossl_ptr.h"
#include "readout.h"

namespace qkg::keycheck {

/// The in-toto Statement's own type, and the type of this record's predicate.
inline constexpr const char kStatementType[] = "https://in-toto.io/Statement/v1";
inline constexpr const char kCeremonyPredicateType[] = "urn:orvantic:quorix-keycheck:ceremony-record:v1";
/// The mode of a record file: it holds nothing secret.
constexpr mode_t kRecordMode = 0644;
/// The largest record file read: a record of eight packets is a few kilobytes.
constexpr size_t kMaxRecordSize = 1024 * 1024;

/// What a record says besides the report itself.
struct RecordContext {
  QString folder;      ///< the set's folder: subject names are relative to it
  KeyFiles basePaths;  ///< the check's three base paths
  WordOrder wordOrder = WordOrder::kLittle;
  const ReadoutCheck *readout = nullptr;  ///< the readout checked, or null
  std::vector<QString> operators;
  std::vector<QString> commandLine;  ///< the check's own words, program name first
  std::string time;                  ///< UTC, "2027-01-03T19:38:09Z"
  std::string host;
};

/// The record of a report without findings whose every key was opened,
/// signed by keys (one per packet, in packet order); the bytes of the
/// record file. Empty and *error set when a name cannot be recorded (not
/// UTF-8, or outside the folder) or the library refuses to sign.
std::string MakeRecord(const Report &report, const RecordContext &context, const std::vector<PkeyPtr> &keys,
                       std::string *error);

/// "2027-01-03T19:38:09Z" for now.
std::string UtcNow();
/// The host's name, or "" when it has none.
std::string HostName();

struct RecordVerification {
  bool malformed = false;  ///< the record cannot be read as one: error says why
  std::string error;
  std::vector<Finding> findings;  ///< each difference between the record and the folder
  int signatures = 0;             ///< verified, when no finding
  int files = 0;                  ///< subjects matched, when no finding
  QByteArray value;               ///< the value recorded
};

/// Verifies the record bytes (of the file recordName) against the set in
/// dir, reading the set's files through read.
RecordVerification VerifyRecord(const std::string &record, const QString &recordName, const QString &dir,
                                const std::function<SetFile(const QString &)> &read = ReadSetFile);

}  // namespace qkg::keycheck
