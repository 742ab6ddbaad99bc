// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The run state's side of the output plan: the run's files checked and their
// folders locked, or the process ended with the finding's message.

/// Forms the run's plan from the run state and ends the process with exit
/// code 1, after the finding's message, when it is refused.
void CheckRunOutputs();

/// Locks the output folders of the run until the process ends; ends the
/// process with exit code 1, after its message, when one cannot be locked.
void LockRunOutputFolders();
