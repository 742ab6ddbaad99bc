// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The run state's side of the output plan: the run's files listed once,
// checked, and their folders held and locked, or the process ended with the
// finding's message.

/// Forms the run's plan (runOutputPlan) from the run state, once, and ends the
/// process with exit code 1, after the finding's message, when it is refused.
void CheckRunOutputs();

/// Holds the output folders of the plan (the ones the run created since
/// their creation, the others opened once now) and locks them until the
/// process ends; looks at the writer's hidden names again in them; and binds
/// every planned file to its folder, so that the writer writes it there
/// (qkg::HoldTarget). Ends the process with exit code 1, after its message,
/// when a folder cannot be locked or a hidden name is taken.
void LockRunOutputFolders();
