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
#include "run_state.h"

namespace {

struct termios savedTerminal;
struct termios hiddenTerminal;
volatile sig_atomic_t terminalHidden = 0;

const int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// An interrupt while echo is off must not leave the operator's shell blind.
void RestoreAndReraise(int sig) {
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

// Ctrl-Z: the shell gets the terminal as it was, and the rest of the password
// is hidden again once the run goes on, whatever was done to the terminal in
// between.
void StopWithTerminalBack(int sig) {
  const int savedErrno = errno;
  if (terminalHidden) tcsetattr(0, TCSANOW, &savedTerminal);
  signal(sig, SIG_DFL);
  raise(sig);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, sig);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until continued
  InstallStopHandler();
  errno = savedErrno;
  HideAgain(0);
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
  terminalHidden = 1;
  tcsetattr(0, TCSANOW, &hiddenTerminal);
}

void ShowInput() {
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

QString ReadPasswordLine() {
  QString line;
  ConsoleInput &input = ConsoleInput::Get();
  if (!input.ReadLine(&line)) {
    ShowInput();
    if (!input.Refused())
      MessageOut("\nError: End of input while a password was awaited, no key was generated.\n",
                 MSG_ERROR);
    exitKeyGen(1);
  }
  return line;
}

// One password: asked, re-asked until the rule accepts it, confirmed.
// Returns false when the confirmation differs.
bool EnterOne(const QString &number, QString *accepted) {
  const QString suffix = number.isEmpty() ? QString("\n") : " [" + number + "]\n";
  MessageOut("Please enter Password" + suffix, MSG_PROMPT);
  QString line = ReadPasswordLine();
  while (!checkPassword(line)) {
    Wipe(&line);
    MessageOut("Please enter your Password" + suffix, MSG_PROMPT);
    line = ReadPasswordLine();
  }
  *accepted = std::move(line);
  MessageOut("Please re-enter your Password" + suffix, MSG_PROMPT);
  QString confirmation = ReadPasswordLine();
  const bool same = confirmation == *accepted;
  Wipe(&confirmation);
  if (!same) Wipe(accepted);
  return same;
}

[[noreturn]] void FailWithHelp() {
  ShowHelp();
  exitKeyGen(1);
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
  return 1;
}

PasswordPlan PlanPasswordChecks(const PasswordSettings &s) {
  PasswordPlan plan;
  const bool eightForOne = !s.numbered && s.count == 8;
  if (s.numbered && s.keys == 8 && s.count != 8)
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
  if (numberKeys == 1) {
    while (!EnterOne(QString(), &password)) MessageOut("Error: password doesn't match\n", MSG_ERROR);
    passwordTable.append(password);
  } else {
    for (int k = 0; k < numberKeys;) {
      if (EnterOne(QString::number(k), &password)) {
        passwordTable.append(password);
        ++k;
      } else {
        MessageOut("Error: Password [" + QString::number(k) + "] doesn't match\n", MSG_ERROR);
      }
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
