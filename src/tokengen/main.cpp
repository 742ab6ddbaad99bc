// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "tokengen.h"

int main(int argc, char **argv) { return qkg::tokengen::RunTokengen(argc, argv); }
