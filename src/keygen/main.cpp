// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "keygen.h"

int main(int argc, char **argv) { qkg::RunKeyGen(argc, argv); }
