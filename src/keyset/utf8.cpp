// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "utf8.h"

#include <cstdint>

namespace qkg {

// Recognises well-formed UTF-8 by decoding each sequence and checking the value it yields. IsUtf8
// steps through a text by the lengths returned and stops at the first 0.
size_t Utf8SequenceLength(const char *bytes, size_t size, size_t i) {
  const auto at = [bytes](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char b0 = at(i);
  if (b0 < 0x80) return 1;
  size_t length = 0;
  uint32_t min = 0, value = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, min = 0x80, value = b0 & 0x1Fu;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, min = 0x800, value = b0 & 0x0Fu;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, value = b0 & 0x07u;
  } else {
    return 0;
  }
  // Comes before the loop, which would otherwise read past the end of a sequence cut short.
  if (i + length > size) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char b = at(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    value = (value << 6) | (b & 0x3Fu);
  }
  // C0 AF decodes to 0x2F, below the two-byte minimum 0x80, and so is overlong.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

bool IsUtf8(const char *bytes, size_t size) {
  for (size_t i = 0; i < size;) {
    const size_t length = Utf8SequenceLength(bytes, size, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace qkg
