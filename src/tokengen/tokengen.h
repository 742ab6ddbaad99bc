// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// quorix-tokengen: key pairs made in a PKCS#11 token, their public set
// written as one unit. Exit status 0 made (or, with --dry-run, could be
// made), 1 nothing made (or, after a failure while placing, see the
// message), 2 a wrong command line.

namespace qkg::tokengen {

int RunTokengen(int argc, char **argv);

}  // namespace qkg::tokengen
