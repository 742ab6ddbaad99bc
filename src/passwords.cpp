#include "passwords.h"

#include <csignal>

#include <termios.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "console_input.h"
#include "help.h"
#include "message_out.h"
#include "run_state.h"

namespace {

struct termios savedTerminal;
volatile sig_atomic_t terminalHidden = 0;

const int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// An interrupt while echo is off must not leave the operator's shell blind.
void RestoreAndReraise(int sig) {
  RestoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void HideInput() {
  if (tcgetattr(0, &savedTerminal) != 0) return;  // not a terminal: nothing to hide
  struct termios hidden = savedTerminal;
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  // Without line input a read must still wait for a byte, or it would look
  // like the end of input.
  hidden.c_cc[VMIN] = 1;
  hidden.c_cc[VTIME] = 0;
  struct sigaction action = {};
  action.sa_handler = RestoreAndReraise;
  sigemptyset(&action.sa_mask);
  for (int sig : kEndSignals) sigaction(sig, &action, nullptr);
  terminalHidden = 1;
  tcsetattr(0, TCSANOW, &hidden);
}

void ShowInput() {
  RestoreTerminal();
  for (int sig : kEndSignals) signal(sig, SIG_DFL);
}

QString ReadPasswordLine() {
  QString line;
  if (!ConsoleInput::Get().ReadLine(&line)) {
    ShowInput();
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
    MessageOut("Please enter your Password" + suffix, MSG_PROMPT);
    line = ReadPasswordLine();
  }
  *accepted = line;
  MessageOut("Please re-enter your Password" + suffix, MSG_PROMPT);
  return ReadPasswordLine() == *accepted;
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

void CheckCommandPasswords() {
  if (isKeyNumberCommand && numberKeys == 8 && numberPassword != 8)
    FailCount("You are trying to generate 8 keypairs, you need to mention consecutive 8 passwords.\n");
  const bool eightForOne = !isKeyNumberCommand && numberPassword == 8;
  if (numberKeys == 1 && isPasswordCmd && numberPassword != 1 && !eightForOne)
    FailCount("You are trying to generate 1 keypair, you need to mention just 1 password.\n");
  if (isPasswordCmd) {
    // Check exactly the passwords that will encrypt keys: password in a
    // single-packet run, the table's first numberKeys entries in a numbered one.
    if (!isKeyNumberCommand) {
      if (!checkPassword(password)) FailWithHelp();
    } else {
      for (int i = 0; i < numberKeys; ++i) {
        if (!checkPassword(i < passwordTable.size() ? passwordTable[i] : QString()))
          FailWithHelp();
      }
    }
  } else if (isKeyGeneration) {
    checkPassword(password);
    FailWithHelp();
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
