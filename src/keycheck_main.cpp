/*
 * Process entry point that returns RunKeycheck's result as the exit status.
 */
#include "keycheck.h"

int main(int argc, char **argv) { return qkg::keycheck::RunKeycheck(argc, argv); }
