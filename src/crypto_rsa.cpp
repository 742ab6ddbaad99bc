// Placeholder until the RSA operations land.
#include "crypto.h"

// Returns 0 and never writes through its pointer argument, whereas the three other int stubs here
// return -1 and likewise leave whatever outputs the caller passed in as they were.
int Crypto::KeyGen(EVP_PKEY **) { return 0; }
int Crypto::sign(const unsigned char *, size_t, unsigned char **, size_t *, EVP_PKEY *) { return -1; }
int Crypto::GenerateKeys(const unsigned char *, const unsigned char *, const unsigned char *,
                         const unsigned char *, CIHERTYPE) { return -1; }
int Crypto::GenerateSignature(const unsigned char *, size_t, const unsigned char *,
                              const unsigned char *, unsigned char **, size_t *) { return -1; }
void Crypto::DisplayRSAKeyParams(EVP_PKEY *) {}
