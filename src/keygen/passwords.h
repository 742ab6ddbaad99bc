// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The password rule, command-line password checks and the dialogue's
// password entry (hidden as hidden_entry.h hides it).
#include <QList>
#include <QString>

/// 1 when the password has 4 to 1023 UTF-16 code units and at most
/// qkg::kMaxPasswordBytes bytes in UTF-8; otherwise prints why (the length
/// in code units is judged first) and returns 0.
int checkPassword(QString password);

namespace qkg {

/// What the password checks of a command-mode run look at.
struct PasswordSettings {
  bool given = false;     ///< -pwd was on the command line
  int count = 1;          ///< parameters of the last -pwd
  bool numbered = false;  ///< -n was given
  int keys = 1;           ///< number of key packets
  bool generate = false;  ///< key packets are made in this run
  QString single;         ///< the password of a single-packet run
  QList<QString> table;   ///< the passwords by packet index
};

/// The outcome of the count check, and the passwords the rule applies to.
struct PasswordPlan {
  const char *countError = nullptr;  ///< the count message, when the count does not fit
  bool missing = false;              ///< keys are made and no -pwd was given
  QList<QString> toCheck;            ///< every password that will encrypt a key, in packet order
};

/// The password count against the number of keys, and exactly the passwords
/// that will encrypt keys: the single password of a single-packet run, the
/// first `keys` table entries of a numbered one. Pure.
PasswordPlan PlanPasswordChecks(const PasswordSettings &settings);

/// Command mode: the checks of PlanPasswordChecks on the run state, with the
/// rule applied to each password in turn. Ends the process (after the help
/// text) on the first failure. Runs after the paths are resolved, since it
/// needs to know whether keys are made.
void CheckCommandPasswords();

/// Dialogue: asks for numberKeys passwords with echo off, each confirmed,
/// until all are accepted. Fills password, passwordTable and passwordOK.
/// Input is hidden as qkg::HideTerminalInput hides it (hidden_entry.h);
/// after a stop the prompt is shown again. Rejected and mismatched entries
/// are wiped. Ends the process with exit code 1 at end of input, on a refused
/// line and on the reader's bound of wrong answers in a row at one password;
/// the terminal's settings are back before it returns or the process ends.
void EnterPasswords();

/// Overwrites the passwords of the run state once no key is left to encrypt,
/// and empties them.
void WipePasswords();

}  // namespace qkg
