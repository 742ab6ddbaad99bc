// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one test of well-formed UTF-8 (RFC 3629): overlong forms, encoded
// surrogates, values above U+10FFFF and sequences cut short are not. Pure.
#include <cstddef>
#include <string>

namespace qkg {

/// The length of the well-formed UTF-8 sequence that starts at bytes[i]
/// (i < size), or 0 when none starts there.
size_t Utf8SequenceLength(const char *bytes, size_t size, size_t i);

/// Whether the size bytes at bytes are well-formed UTF-8 throughout.
bool IsUtf8(const char *bytes, size_t size);
inline bool IsUtf8(const std::string &text) { return IsUtf8(text.data(), text.size()); }

}  // namespace qkg
