// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "passwords.h"

#include <cerrno>
#include <csignal>
#include <utility>

#include <termios.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "console_input.h"
#include "help.h"
#include "message_out.h"
#include "password_limit.h"
#include "run_state.h"

namespace {

struct termios savedTerminal;
struct termios hiddenTerminal;
volatile sig_atomic_t terminalHidden = 0;
volatile sig_atomic_t stoppedDuringEntry = 0;
QString currentPrompt;  // shown again when the run goes on after a stop

const int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What was typed but not yet read would go to the next program that reads
// the terminal, the shell: it must not get half a password.
void DropTypedInput() {
  if (terminalHidden) tcflush(0, TCIFLUSH);
}

// An interrupt while echo is off must not leave the operator's shell blind.
void RestoreAndReraise(int sig) {
  DropTypedInput();
  RestoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void HideAgain(int) {
  const int savedErrno = errno;
  if (terminalHidden) tcsetattr(0, TCSANOW, &hiddenTerminal);
  errno = savedErrno;
}

void InstallStopHandler();

// Ctrl-Z or a stop signal: the shell gets the terminal as it was, without the
// half-typed line (a typed Ctrl-Z drops it by itself, a signal sent does
// not). Once the run goes on, input is hidden again whatever was done to the
// terminal in between, and the reader shows the prompt again.
void StopWithTerminalBack(int sig) {
  const int savedErrno = errno;
  DropTypedInput();
  if (terminalHidden) tcsetattr(0, TCSANOW, &savedTerminal);
  signal(sig, SIG_DFL);
  raise(sig);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, sig);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until continued
  InstallStopHandler();
  if (terminalHidden) stoppedDuringEntry = 1;
  errno = savedErrno;
  HideAgain(0);
}

// Called by the reader before it waits: after a stop the line starts over.
bool PromptAgainAfterStop() {
  if (!stoppedDuringEntry) return false;
  stoppedDuringEntry = 0;
  MessageOut(currentPrompt, MSG_PROMPT);
  return true;
}

void InstallHandler(int sig, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

void InstallStopHandler() { InstallHandler(SIGTSTP, StopWithTerminalBack); }

// Only echo goes: the terminal still edits the line (erase, kill) before the
// program sees it, so the password is the one the operator corrected, and
// Ctrl-D on an empty line ends the input.
void HideInput() {
  if (tcgetattr(0, &savedTerminal) != 0) return;  // not a terminal: nothing to hide
  hiddenTerminal = savedTerminal;
  hiddenTerminal.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  for (int sig : kEndSignals) InstallHandler(sig, RestoreAndReraise);
  InstallStopHandler();
  // SIGSTOP cannot be caught: after it, continuing hides input again.
  InstallHandler(SIGCONT, HideAgain);
  stoppedDuringEntry = 0;
  ConsoleInput::Get().SetPromptAgain(PromptAgainAfterStop);
  terminalHidden = 1;
  tcsetattr(0, TCSANOW, &hiddenTerminal);
}

void ShowInput() {
  ConsoleInput::Get().SetPromptAgain(nullptr);
  RestoreTerminal();
  for (int sig : kEndSignals) signal(sig, SIG_DFL);
  signal(SIGTSTP, SIG_DFL);
  signal(SIGCONT, SIG_DFL);
}

// Overwrites a rejected, mismatched or spent entry; it owns its buffer alone.
void Wipe(QString *text) {
  if (!text->isEmpty())
    OPENSSL_cleanse(text->data(), static_cast<size_t>(text->size()) * sizeof(QChar));
  *text = QString();
}

[[noreturn]] void EndEntry() {
  ShowInput();
  exitKeyGen(1);
}

QString AskPasswordLine(const QString &prompt) {
  MessageOut(prompt, MSG_PROMPT);
  currentPrompt = prompt;
  QString line;
  ConsoleInput &input = ConsoleInput::Get();
  if (!input.ReadLine(&line)) {
    if (!input.Refused())
      MessageOut("\nError: End of input while a password was awaited, no key was generated.\n",
                 MSG_ERROR);
    EndEntry();
  }
  return line;
}

// A refused password or a confirmation that differs: one more wrong answer
// at this password's question.
void CountWrongAnswer() {
  if (!ConsoleInput::Get().CountWrongAnswer()) EndEntry();
}

// One password: asked, re-asked until the rule accepts it, confirmed.
// Returns false when the confirmation differs.
bool EnterOne(const QString &number, QString *accepted) {
  const QString suffix = number.isEmpty() ? QString("\n") : " [" + number + "]\n";
  QString line = AskPasswordLine("Please enter Password" + suffix);
  while (!checkPassword(line)) {
    Wipe(&line);
    CountWrongAnswer();
    line = AskPasswordLine("Please enter your Password" + suffix);
  }
  *accepted = std::move(line);
  QString confirmation = AskPasswordLine("Please re-enter your Password" + suffix);
  const bool same = confirmation == *accepted;
  Wipe(&confirmation);
  if (!same) Wipe(accepted);
  return same;
}

// UTF-8 bytes of text, counted without making a copy of a password. A lone
// surrogate counts as the three bytes of the U+FFFD that stands for it.
size_t Utf8Size(const QString &text) {
  size_t bytes = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t u = text.at(i).unicode();
    if (u < 0x80) {
      bytes += 1;
    } else if (u < 0x800) {
      bytes += 2;
    } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      bytes += 4;
      ++i;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

void FailCount(const char *second) {
  MessageOut("Wrong parameter with command --password/-pwd, permitted password number must be "
             "respected.\n",
             MSG_ERROR);
  MessageOut(second, MSG_ERROR);
  FailWithHelp();
}

}  // namespace

int checkPassword(QString password) {
  const qsizetype n = password.size();
  if (n == 0) {
    MessageOut("Error: missing -pwd (--password) parametre : password is mandatory\n", MSG_ERROR);
    return 0;
  }
  if (n < 4) {
    MessageOut("Error: password must be more than 3 caracters\n", MSG_ERROR);
    return 0;
  }
  if (n >= 1024) {
    MessageOut("Error: password must be less than 1024 caracters\n", MSG_ERROR);
    return 0;
  }
  // A longer one would be cut by the key writer: the key would not open with
  // the password typed.
  if (Utf8Size(password) > qkg::kMaxPasswordBytes) {
    MessageOut(QString("Error: password must be less than %1 bytes in UTF-8\n")
                   .arg(qkg::kMaxPasswordBytes + 1),
               MSG_ERROR);
    return 0;
  }
  return 1;
}

PasswordPlan PlanPasswordChecks(const PasswordSettings &s) {
  PasswordPlan plan;
  const bool eightForOne = !s.numbered && s.count == kMaxPackets;
  if (s.numbered && s.keys == kMaxPackets && s.count != kMaxPackets)
    plan.countError = "You are trying to generate 8 keypairs, you need to mention consecutive 8 passwords.\n";
  else if (s.keys == 1 && s.given && s.count != 1 && !eightForOne)
    plan.countError = "You are trying to generate 1 keypair, you need to mention just 1 password.\n";
  if (plan.countError != nullptr) return plan;
  if (!s.given) {
    plan.missing = s.generate;
  } else if (!s.numbered) {
    plan.toCheck.append(s.single);
  } else {
    for (int i = 0; i < s.keys; ++i) plan.toCheck.append(s.table.value(i));
  }
  return plan;
}

void CheckCommandPasswords() {
  const PasswordPlan plan = PlanPasswordChecks({isPasswordCmd, numberPassword, isKeyNumberCommand,
                                                numberKeys, isKeyGeneration, password,
                                                passwordTable});
  if (plan.countError != nullptr) FailCount(plan.countError);
  if (plan.missing) {
    checkPassword(QString());
    FailWithHelp();
  }
  for (const QString &entry : plan.toCheck) {
    if (!checkPassword(entry)) FailWithHelp();
  }
}

void EnterPasswords() {
  HideInput();
  ConsoleInput &input = ConsoleInput::Get();
  if (numberKeys == 1) {
    input.StartQuestion();
    while (!EnterOne(QString(), &password)) {
      MessageOut("Error: password doesn't match\n", MSG_ERROR);
      CountWrongAnswer();
    }
    passwordTable.append(password);
  } else {
    for (int k = 0; k < numberKeys; ++k) {
      input.StartQuestion();
      while (!EnterOne(QString::number(k), &password)) {
        MessageOut("Error: Password [" + QString::number(k) + "] doesn't match\n", MSG_ERROR);
        CountWrongAnswer();
      }
      passwordTable.append(password);
    }
  }
  passwordOK = true;
  ShowInput();
}

void WipePasswords() {
  // Drop the single password first: the table entries that shared its text
  // then own it alone, and data() wipes it in place instead of a copy.
  password = QString();
  for (QString &entry : passwordTable) {
    OPENSSL_cleanse(entry.data(), static_cast<size_t>(entry.size()) * sizeof(QChar));
  }
  passwordTable.clear();
}

void RestoreTerminal() {
  if (terminalHidden) {
    tcsetattr(0, TCSANOW, &savedTerminal);
    terminalHidden = 0;
  }
}
