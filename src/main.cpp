/*
 * Passes the command line to RunKeyGen; if that returns, main ends with status 0.
 */
#include "keygen.h"

int main(int argc, char **argv) {
  RunKeyGen(argc, argv);
}
