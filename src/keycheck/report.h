// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// How a check's report is shown: the packet lines and the value to program
// for people and scripts, the findings for standard error, and the whole
// report as one JSON object. Every name in text output goes through
// ShownPath, so no name can put a control character on a terminal.
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

#include "check.h"
#include "options.h"
#include "readout.h"

namespace qkg::keycheck {

/// The version of the JSON report's layout; members are only ever added.
constexpr int kJsonSchemaVersion = 3;

/// Colour only on a terminal, and never when NO_COLOR is set (to anything)
/// or TERM is "dumb". noColor and term are the variables' values, or null.
bool UseColour(bool isTerminal, const char *noColor, const char *term);

/// "03 prime256v1 ok\n": index ("-" for a single packet), curve ("?" when
/// unknown; the curve a refused key is on when it names one), verdict ("ok"
/// or "FAILED").
std::string PacketLine(const Report &report, const PacketReport &packet, bool colour);

/// "table prime256v1 ok\n": the table hash file of a numbered set, with the
/// set's curve and the verdict of the set-wide checks: "ok" only when the
/// table was checked against every packet, "FAILED" on a set-wide finding,
/// "UNCHECKED" when a packet could not be read.
std::string TableLine(const Report &report, bool colour);

/// The line of a set without private-key files: its pairs were not checked
/// (or, once a token check is added, where they were).
std::string PublicSetLine(const Report &report);

/// What the value is and where it comes from, one line.
std::string ValueHeading(const Report &report);

/// What a value is called in a C header: its array's name and what it is.
struct ValueLabel {
  std::string cName;  ///< "quorix_table_hash"
  std::string what;   ///< "table hash of a numbered set"
};
/// The label of a report's value.
ValueLabel LabelOf(const Report &report);

/// The value (32 or 48 bytes) in a format: hex or base64 on one line; a
/// complete C header (include guard, <stdint.h>, a static const array of the
/// bytes); or its 32-bit words in order, index and word a line, after a line
/// that states the byte order. Or U-Boot's "fuse prog -y BANK WORD VALUE..."
/// lines, one a bank, the words placed from layout's bank and word on,
/// layout.bankWords to a bank.
std::string FormatValue(const QByteArray &value, ValueFormat format, const ValueLabel &label, WordOrder order,
                        const FuseLayout &layout = FuseLayout());

/// The words of a value placed by a fuse layout: in bank, from word, count
/// words of the value from its word first.
struct FuseRun {
  unsigned bank = 0, word = 0;
  size_t first = 0, count = 0;
};
std::vector<FuseRun> FuseRuns(size_t wordCount, const FuseLayout &layout);

/// The line before the U-Boot lines: where they go, and the 'fuse read'
/// commands that read them back.
std::string FuseReadLine(const QByteArray &value, const FuseLayout &layout, WordOrder order);

/// "quorix-keycheck: FILE: MESSAGE\n".
std::string FindingLine(const Finding &finding, bool colour);
/// "quorix-keycheck: warning: TEXT\n".
std::string WarningLine(const std::string &text, bool colour);

/// The value's words and the readout's side by side, a line each, with a
/// heading, for standard error after a readout finding.
std::string ReadoutTable(const QByteArray &value, const QByteArray &readout, WordOrder order);

/// The line that a readout which holds prints: "readout: ...\n".
std::string ReadoutLine(const ReadoutCheck &readout);

/// The whole report as one indented JSON object.
QByteArray ReportJson(const Report &report, const QString &folder, const std::vector<std::string> &warnings,
                      const TrustedOwners &trusted, WordOrder order, const ReadoutCheck &readout);

}  // namespace qkg::keycheck
