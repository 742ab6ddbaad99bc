// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// A file name is bytes; the key set's rules work on QString. This is the one
// lossless way between the two: valid UTF-8 becomes its characters, and each
// byte that is not part of valid UTF-8 becomes the lone surrogate U+DC80 +
// (byte - 0x80), which no valid UTF-8 text yields, so every name the system
// can hold comes back byte for byte. Pure.
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

namespace qkg {

/// The name held in bytes (a command-line argument, a directory entry).
QString PathFromBytes(const QByteArray &bytes);

/// The bytes to hand to the system for name (the inverse of PathFromBytes;
/// for names without lone surrogates, the same as QString::toUtf8).
QByteArray PathBytes(const QString &name);

/// True when name came from bytes that are valid UTF-8 throughout.
bool PathIsUtf8(const QString &name);

/// name for a line of text on a terminal or in a log: valid UTF-8 shows as
/// it is; each control character (C0, DEL, C1), each byte that is not valid
/// UTF-8 shows as \xHH, and a backslash as \\, so that nothing in a name can
/// move the cursor, recolour the line or pass for other text.
std::string ShownPath(const QString &name);

/// The non-empty components of a path held in bytes, in order: "a//b/" gives
/// "a" and "b"; "." and ".." are kept as they stand.
std::vector<std::string> PathComponents(const std::string &path);

/// The working folder in bytes; empty, with errno set, when it cannot be had.
std::string WorkingFolderBytes();

/// The name of path (bytes) in its folder: its last component, empty after a
/// trailing "/".
std::string NameInFolder(const std::string &path);

/// Where path (bytes) leads with every link resolved (realpath); empty when
/// it does not exist.
std::string ResolvedPath(const std::string &path);

}  // namespace qkg
