// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "keycheck.h"

int main(int argc, char **argv) { return qkg::keycheck::RunKeycheck(argc, argv); }
