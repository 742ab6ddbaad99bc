// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "file_kind.h"

#include <cstdio>

namespace qkg {

namespace {

// Puts the file type of a mode into words and its permission bits into octal digits. FileKindWord
// and FileKindShortWord find their row through RowOf and differ only in the column they return and
// in their fallback.
struct KindRow {
  mode_t type;
  const char *word;
  const char *shortWord;
};

constexpr KindRow kKinds[] = {
    {S_IFREG, "a regular file", "a regular file"},
    {S_IFLNK, "a symbolic link", "a symbolic link (not followed)"},
    {S_IFDIR, "a folder", "a folder"},
    {S_IFIFO, "a named pipe (FIFO)", "a FIFO"},
    {S_IFCHR, "a character device", "a device"},
    {S_IFBLK, "a block device", "a device"},
    {S_IFSOCK, "a socket", "a socket"},
};

const KindRow *RowOf(mode_t mode) {
  // The whole type field is compared, because the S_IF values share bits and a test of single bits
  // could match the wrong row.
  for (const KindRow &row : kKinds)
    if ((mode & S_IFMT) == row.type) return &row;
  return nullptr;
}

}  // namespace

const char *FileKindWord(mode_t mode) {
  const KindRow *row = RowOf(mode);
  return row ? row->word : "an unknown kind of file";
}

const char *FileKindShortWord(mode_t mode) {
  const KindRow *row = RowOf(mode);
  return row ? row->shortWord : "not a regular file";
}

std::string ModeText(mode_t mode) {
  char text[8];
  // The mask leaves twelve bits, so four digits and the terminator fit: 0100644 gives "0644",
  // 0104755 gives "4755".
  snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace qkg
