// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "dialogue.h"

#include "console_input.h"
#include "message_out.h"
#include "passwords.h"
#include "paths.h"
#include "run_state.h"

namespace qkg {

namespace {

// Asks the questions of an interactive run one after another and leaves the answers in the run
// state's variables. The folder and menu answers come through ReadAnswer, which ends the process
// when no line can be had, so its callers handle no read failure. Menus go through Choose, which
// returns only an accepted answer, and the Ask functions turn that into settings that the
// generation phase reads later.
QString ReadAnswer() {
  QString line;
  ConsoleInput &input = ConsoleInput::Get();
  if (!input.ReadLine(&line)) {
    if (input.Refused()) exitKeyGen(1);  // the reader has said why
    FailRun("\nError: End of input before the dialogue was complete, no key was generated.\n");
  }
  return line;
}

// One menu question: the lines it is asked with, first and after a wrong
// answer, and the answers it takes.
struct Menu {
  QStringList accepted;
  QString heading;
  QString menu;
  QString repeatedHeading;
  QString repeatedMenu;
  QString choices;
};

// Asks until the answer is one of the accepted ones (exact match).
QString Choose(const Menu &m) {
  ConsoleInput &input = ConsoleInput::Get();
  // The reader and its count are shared by all questions; without this reset, wrong answers to an
  // earlier menu would count against this one.
  input.StartQuestion();
  MessageOut(m.heading, MSG_PROMPT);
  MessageOut(m.menu, MSG_INFO);
  MessageOut(m.choices, MSG_PROMPT);
  QString answer = ReadAnswer();
  // The whole line is compared, so " 2", "02" and an empty line are wrong answers too.
  while (!m.accepted.contains(answer)) {
    if (!input.CountWrongAnswer()) exitKeyGen(1);
    MessageOut(m.repeatedHeading, MSG_WARNING);
    MessageOut(m.repeatedMenu, MSG_INFO);
    MessageOut(m.choices, MSG_WARNING);
    answer = ReadAnswer();
  }
  return answer;
}

void AskFolder() {
  absolutePath = DefaultOutputFolder();
  MessageOut("Interactive mode...\n", MSG_SUCCESS);
  MessageOut("Please enter Path for output files :\n ", MSG_PROMPT);
  MessageOut("<", MSG_INFO);
  MessageOut(absolutePath, MSG_INFO);
  MessageOut(">\n", MSG_INFO);
  const QString folder = ReadAnswer();
  // An empty line keeps the default folder set above, and no folder is created at this point.
  if (folder.isEmpty()) return;
  absolutePath = folder;
  if (!CreateDirectoryPath(absolutePath)) {
    FailRun("Error: Can not create path.");
  }
}

void AskPackets() {
  const QString packetsMenu = "1. 1 keypair packet   2. 8 keypair packets ";
  const QString answer = Choose({{"1", "2"},
                                 "Please select number of packets: \n",
                                 packetsMenu,
                                 "Please select  number of packets: ",
                                 packetsMenu,
                                 "(1/2)?\n"});
  // With "2" the generation phase makes packets numbered 0 to 7; with "1" nothing is set here, and
  // a run without isKeyNumberCommand makes one unnumbered packet.
  if (answer == "2") {
    isKeyGeneration = true;
    isKeyNumberCommand = true;
    numberKeys = qkg::kMaxPackets;
    MessageOut("Generate 8 key packets !\n", MSG_SUCCESS);
  } else {
    MessageOut("Generate 1 key packet !\n", MSG_SUCCESS);
  }
}

void AskCurve() {
  const QString answer = Choose({{"1", "2", "3", "4"},
                                 "Please select algorithm: ",
                                 "1. prime256v1   2. brainpoolP256t1 3. prime384v1  4. brainpoolP384t1 ",
                                 "Please select algorithm: ",
                                 "1. prime256v1   2. brainpoolP256t1 3. prime384v1  4. brainpoolP384t1",
                                 "(1/2/3/4)?\n"});
  // Choose lets through only "1" to "4", so the conversion cannot fail or overflow; "3" becomes
  // selector 3.
  algoEccType = static_cast<uint8_t>(answer.toInt());
}

void AskCipher() {
  const QString menu = "1. aes256   2. aes128 ";
  const QString answer = Choose({{"1", "2"},
                                 "Please select encrypting algorithm: ",
                                 menu,
                                 "Please select encrypting algorithm: ",
                                 menu,
                                 "(1/2)?\n"});
  if (answer == "2") aes128 = true;
}

}  // namespace

void RunDialogue() {
  MessageOut("Quorix Key Generator [Version " + KeyGenVersion +
                 "] <'-? for help>\n"
                 "Answer each question and press Enter; passwords stay hidden while you type.\n",
             MSG_INFO);
  AskFolder();
  AskPackets();
  EnterPasswords();
  AskCurve();
  AskCipher();
  // Comes last, once every answer is in the run state.
  BuildInteractivePaths();
}

}  // namespace qkg
