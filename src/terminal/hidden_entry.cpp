// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "hidden_entry.h"

#include <cerrno>
#include <csignal>

#include <termios.h>
#include <unistd.h>

namespace qkg {

namespace {

// Signal handlers read these, so they live at file scope: one terminal, one
// hidden entry at a time.
struct termios savedTerminal;
struct termios hiddenTerminal;
volatile sig_atomic_t terminalHidden = 0;
volatile sig_atomic_t stoppedDuringEntry = 0;

const int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What was typed but not yet read would go to the next program that reads
// the terminal, the shell: it must not get half a secret.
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
// not). Once the process goes on, input is hidden again whatever was done to
// the terminal in between, and the stop is marked for the reader.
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

void InstallHandler(int sig, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

void InstallStopHandler() { InstallHandler(SIGTSTP, StopWithTerminalBack); }

}  // namespace

bool HideTerminalInput() {
  if (tcgetattr(0, &savedTerminal) != 0) return false;  // not a terminal: nothing to hide
  hiddenTerminal = savedTerminal;
  hiddenTerminal.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  for (int sig : kEndSignals) InstallHandler(sig, RestoreAndReraise);
  InstallStopHandler();
  // SIGSTOP cannot be caught: after it, continuing hides input again.
  InstallHandler(SIGCONT, HideAgain);
  stoppedDuringEntry = 0;
  terminalHidden = 1;
  tcsetattr(0, TCSANOW, &hiddenTerminal);
  return true;
}

void ShowTerminalInput() {
  RestoreTerminal();
  for (int sig : kEndSignals) signal(sig, SIG_DFL);
  signal(SIGTSTP, SIG_DFL);
  signal(SIGCONT, SIG_DFL);
}

void RestoreTerminal() {
  if (terminalHidden) {
    tcsetattr(0, TCSANOW, &savedTerminal);
    terminalHidden = 0;
  }
}

bool TakeStopDuringHiddenEntry() {
  if (!stoppedDuringEntry) return false;
  stoppedDuringEntry = 0;
  return true;
}

}  // namespace qkg
