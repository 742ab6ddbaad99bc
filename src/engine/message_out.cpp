// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "message_out.h"

#include <cstring>
#include <iostream>

namespace {

const char *const kPrefixes[] = {
    "\x1b[00;32m ",        // MSG_SUCCESS
    "\x1b[49m ",           // MSG_INFO
    "\x1b[0m\x1b[39;49m",  // MSG_PROMPT
    "\x1b[00;35m",         // MSG_WARNING
    "\x1b[00;31m ",        // MSG_ERROR
    "\x1b[36m ",           // MSG_TITLE
};
const char kSuffix[] = "\x1b[0m\x1b[39;49m";

}  // namespace

void MessageOut(QString text, MSGTYPE type) {
  const int kind = static_cast<int>(type);
  if (kind >= 0 && kind < static_cast<int>(sizeof kPrefixes / sizeof *kPrefixes))
    std::cout << kPrefixes[kind];
  const QByteArray bytes = text.toLocal8Bit();
  std::cout.write(bytes.constData(), static_cast<std::streamsize>(strnlen(bytes.constData(), bytes.size())));
  std::cout << kSuffix;
}
