#pragma once
// The password rule, command-line password checks and hidden entry.
#include <QString>

/// 1 when the password has 4 to 1023 UTF-16 code units; otherwise prints why
/// and returns 0.
int checkPassword(QString password);

/// Command mode: the number of -pwd passwords against the number of keys,
/// then the rule for every password that will encrypt a key. Ends the process
/// (after the help text) on the first failure.
void CheckCommandPasswords();

/// Dialogue: asks for numberKeys passwords with echo off, each confirmed,
/// until all are accepted. Fills password, passwordTable and passwordOK.
/// Only echo is switched off: the terminal's line editing (erase, kill) still
/// applies, and Ctrl-D on an empty line is the end of input. A stop (Ctrl-Z)
/// gives the saved settings back first; continuing hides input again.
/// Rejected and mismatched entries are wiped. Ends the process with exit code
/// 1 at end of input or on a refused line; the terminal's settings are back
/// before it returns or the process ends.
void EnterPasswords();

/// Overwrites the passwords of the run state once no key is left to encrypt,
/// and empties them.
void WipePasswords();

/// Puts the terminal back as it was before hidden entry, if it was changed.
/// Safe to call at any time, also from a signal handler.
void RestoreTerminal();
