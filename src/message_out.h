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

/// Writes prefix(type) + text (UTF-8, cut at the first NUL) + colour reset to
/// std::cout. Adds no line feed and does not flush; std::cout stays in step
/// with stdout, so fflush(stdout) pushes these bytes out in order.
/// A type outside the enumeration gets no prefix.
void MessageOut(QString text, MSGTYPE type);
