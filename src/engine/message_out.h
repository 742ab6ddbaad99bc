// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
#include <QString>

/// Kinds of console message; each has its own colour prefix.
enum MSGTYPE {
  MSG_SUCCESS = 0,  ///< green: status and success lines
  MSG_INFO = 1,     ///< default background: details, paths, progress
  MSG_PROMPT = 2,   ///< default colours: prompts and the help text
  MSG_WARNING = 3,  ///< magenta: warnings, questions, repeated prompts
  MSG_ERROR = 4,    ///< red: every error line
  MSG_TITLE = 5,    ///< cyan: banner and section titles
};

/// Writes prefix(type), then text, then the colour reset, to std::cout.
/// The text goes out as QString::toLocal8Bit encodes it, which on Linux is
/// UTF-8 whatever the locale (a character UTF-8 cannot carry, such as a lone
/// surrogate, becomes U+FFFD), up to its first NUL: a NUL and everything
/// after it are not written. A type outside the enumeration gets no prefix;
/// the reset is written all the same.
/// Adds no line feed and does not flush. While std::cout is synchronised with
/// stdio (the C++ default; nothing in this program changes it), its bytes go
/// straight into the C stream stdout, so they keep their order with printf
/// output and fflush(stdout) pushes them out.
void MessageOut(QString text, MSGTYPE type);
