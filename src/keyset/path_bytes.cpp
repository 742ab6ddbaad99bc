// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "path_bytes.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "utf8.h"

namespace qkg {

namespace {

// Carries file names between system bytes and QString without loss, renders them for display, and
// offers small path helpers on raw bytes. Decoding walks the bytes one UTF-8 sequence at a time
// and turns each stray byte into an escape; encoding cuts the string at those escapes and puts the
// bytes back. The display form is made from the re-encoded bytes, so it shows what the system
// would be given.
constexpr char16_t kEscapeBase = 0xDC80;

// The 128 escapes U+DC80 to U+DCFF stand for the bytes 0x80 to 0xFF; lower bytes are ASCII and
// need none.
bool IsEscape(char16_t c) { return c >= kEscapeBase && c <= kEscapeBase + 0x7F; }

}  // namespace

QString PathFromBytes(const QByteArray &bytes) {
  QString name;
  qsizetype i = 0;
  while (i < bytes.size()) {
    const int length = static_cast<int>(qkg::Utf8SequenceLength(
        bytes.constData(), static_cast<size_t>(bytes.size()), static_cast<size_t>(i)));
    if (length == 0) {
      // The byte is at least 0x80 here, since ASCII has length 1, so the offset is never negative:
      // 0xE9 becomes U+DC80 + 0x69 = U+DCE9. Only this byte is used up; the next one is judged
      // afresh.
      name += QChar(static_cast<char16_t>(kEscapeBase + (static_cast<unsigned char>(bytes[i]) - 0x80)));
      ++i;
      continue;
    }
    name += QString::fromUtf8(bytes.constData() + i, length);
    i += length;
  }
  return name;
}

QByteArray PathBytes(const QString &name) {
  QByteArray bytes;
  qsizetype start = 0;
  // Goes one step past the end, so that the text after the last escape is flushed by the same
  // code.
  for (qsizetype i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !IsEscape(name[i].unicode())) continue;
    // A lone surrogate escape is one byte; a surrogate pair never holds one
    // (a low surrogate after a high one is part of a real character).
    if (i < name.size() && i > 0 && name[i - 1].isHighSurrogate()) continue;
    bytes += name.mid(start, i - start).toUtf8();
    if (i < name.size()) bytes += static_cast<char>(0x80 + (name[i].unicode() - kEscapeBase));
    start = i + 1;
  }
  return bytes;
}

bool PathIsUtf8(const QString &name) {
  for (qsizetype i = 0; i < name.size(); ++i)
    if (IsEscape(name[i].unicode()) && !(i > 0 && name[i - 1].isHighSurrogate())) return false;
  return true;
}

std::string ShownPath(const QString &name) {
  const QByteArray bytes = PathBytes(name);
  std::string shown;
  char hex[8];
  qsizetype i = 0;
  while (i < bytes.size()) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    const int length = static_cast<int>(qkg::Utf8SequenceLength(
        bytes.constData(), static_cast<size_t>(bytes.size()), static_cast<size_t>(i)));
    // C1 controls are U+0080..U+009F: 0xC2 0x80..0x9F in UTF-8.
    const bool c1 = length == 2 && b == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) <= 0x9F;
    if (length == 0 || b < 0x20 || b == 0x7F || c1) {
      // An invalid byte is written alone, a C1 control as both its bytes: U+009B shows as
      // \xC2\x9B.
      const int count = length == 0 ? 1 : length;
      for (int k = 0; k < count; ++k) {
        snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(bytes[i + k]));
        shown += hex;
      }
      i += count;
      continue;
    }
    // Without the doubling, a name holding the four characters \x09 would look the same as one
    // holding a tab.
    if (b == '\\') {
      shown += "\\\\";
    } else {
      shown.append(bytes.constData() + i, static_cast<size_t>(length));
    }
    i += length;
  }
  return shown;
}

std::vector<std::string> PathComponents(const std::string &path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string WorkingFolderBytes() {
  std::string buffer(4096, '\0');
  for (;;) {
    if (getcwd(&buffer[0], buffer.size()) != nullptr) return buffer.c_str();
    // ERANGE alone means the buffer was too small. It doubles from 4096 bytes, and the last size
    // tried is 2 MiB.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

std::string NameInFolder(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ResolvedPath(const std::string &path) {
  // Given a null buffer, realpath allocates the result itself, so it is copied and then freed
  // here.
  char *real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::string();
  std::string result(real);
  free(real);
  return result;
}

}  // namespace qkg
