// Placeholder until random data lands.
#include "crypto.h"

int Crypto::generateRandom(int, const unsigned char *) { return -1; }
unsigned char randomByte() { return 0; }
