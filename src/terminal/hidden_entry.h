// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// Hidden entry on the terminal at standard input: echo off while a secret is
// typed, and the terminal given back on every way out (a normal end, a stop,
// an interrupt or termination). Shared by every front end that asks for a
// secret; it reads nothing itself and prints nothing.
//
// Only echo goes: the terminal still edits the line (erase, kill) before the
// program sees it, so the secret is the one the operator corrected, and
// Ctrl-D on an empty line is the end of input. A stop (Ctrl-Z, SIGTSTP) drops
// what was typed and not yet read and gives the saved settings back first;
// continuing hides input again and marks the stop (TakeStopDuringHiddenEntry),
// for the reader to show its prompt again. SIGINT, SIGTERM, SIGHUP and SIGQUIT
// drop typed input too and restore the settings before the process ends on
// them; a normal end of entry drops nothing.

namespace qkg {

/// Switches echo off on standard input and installs the handlers above.
/// False, with nothing changed, when standard input is no terminal.
bool HideTerminalInput();

/// Puts the terminal back and the handlers of HideTerminalInput back to
/// their defaults. Safe to call when input was not hidden.
void ShowTerminalInput();

/// Puts the terminal back as it was before hidden entry, if it was changed.
/// Safe to call at any time, also from a signal handler.
void RestoreTerminal();

/// True once for each time the process went on after a stop while input was
/// hidden (the line typed so far was dropped); clears the mark.
bool TakeStopDuringHiddenEntry();

}  // namespace qkg
