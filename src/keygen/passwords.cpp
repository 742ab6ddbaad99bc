// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "passwords.h"

#include <utility>

#include <openssl/crypto.h>

#include "console_input.h"
#include "help.h"
#include "hidden_entry.h"
#include "message_out.h"
#include "password_limit.h"
#include "run_state.h"

namespace qkg {

namespace {

QString currentPrompt;  // shown again when the run goes on after a stop

// Called by the reader before it waits: after a stop the line starts over.
bool PromptAgainAfterStop() {
  if (!qkg::TakeStopDuringHiddenEntry()) return false;
  MessageOut(currentPrompt, MSG_PROMPT);
  return true;
}

void HideInput() {
  if (qkg::HideTerminalInput()) ConsoleInput::Get().SetPromptAgain(PromptAgainAfterStop);
}

void ShowInput() {
  ConsoleInput::Get().SetPromptAgain(nullptr);
  qkg::ShowTerminalInput();
}

// Overwrites a rejected, mismatched or spent entry; it owns its buffer alone.
void Wipe(QString *text) {
  if (!text->isEmpty()) OPENSSL_cleanse(text->data(), static_cast<size_t>(text->size()) * sizeof(QChar));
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
      MessageOut("\nError: End of input while a password was awaited, no key was generated.\n", MSG_ERROR);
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
  MessageOut(
      "Wrong parameter with command --password/-pwd, permitted password number must be "
      "respected.\n",
      MSG_ERROR);
  MessageOut(second, MSG_ERROR);
  FailWithHelp();
}

}  // namespace

}  // namespace qkg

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
  if (qkg::Utf8Size(password) > qkg::kMaxPasswordBytes) {
    MessageOut(
        QString("Error: password must be less than %1 bytes in UTF-8\n").arg(qkg::kMaxPasswordBytes + 1),
        MSG_ERROR);
    return 0;
  }
  return 1;
}

namespace qkg {

PasswordPlan PlanPasswordChecks(const PasswordSettings &s) {
  PasswordPlan plan;
  const bool eightForOne = !s.numbered && s.count == qkg::kMaxPackets;
  if (s.numbered && s.keys == qkg::kMaxPackets && s.count != qkg::kMaxPackets)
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
  const PasswordPlan plan = PlanPasswordChecks({isPasswordCmd, numberPassword, isKeyNumberCommand, numberKeys,
                                                isKeyGeneration, password, passwordTable});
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

}  // namespace qkg
