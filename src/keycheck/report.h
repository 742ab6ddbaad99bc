// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// How a check's report is shown: the packet lines and the value to program
// for people and scripts, the findings for standard error, and the whole
// report as one JSON object.
#include <string>

#include <QByteArray>
#include <QString>

#include "check.h"
#include "options.h"

namespace qkg::keycheck {

/// Colour only on a terminal, and never when NO_COLOR is set (to anything)
/// or TERM is "dumb". noColor and term are the variables' values, or null.
bool UseColour(bool isTerminal, const char *noColor, const char *term);

/// "03 prime256v1 ok\n": index ("-" for a single packet), curve ("?" when
/// unknown), verdict ("ok" or "FAILED").
std::string PacketLine(const Report &report, const PacketReport &packet, bool colour);

/// "table prime256v1 ok\n": the table hash file of a numbered set, with the
/// set's curve and the verdict of the set-wide checks.
std::string TableLine(const Report &report, bool colour);

/// What the value is and where it comes from, one line.
std::string ValueHeading(const Report &report);

/// The value in a format: hex or base64 on one line, or a C array
/// declaration of 32 bytes, eight to a line.
std::string FormatValue(const QByteArray &value, ValueFormat format, bool tableHash);

/// "quorix-keycheck: FILE: MESSAGE\n".
std::string FindingLine(const Finding &finding, bool colour);
/// "quorix-keycheck: warning: TEXT\n".
std::string WarningLine(const std::string &text, bool colour);

/// The whole report as one indented JSON object.
QByteArray ReportJson(const Report &report, const QString &folder,
                      const std::vector<std::string> &warnings);

}  // namespace qkg::keycheck
