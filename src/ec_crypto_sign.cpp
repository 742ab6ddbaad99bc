// Placeholder until ECDSA signing lands.
#include "ec_crypto.h"

int EC_Crypto::sign(const unsigned char *, size_t, unsigned char **, size_t *, EVP_PKEY *) { return -1; }
