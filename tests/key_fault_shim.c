// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
// A test-only LD_PRELOAD library that spoils one private key as the library
// renders it, so that a test can see a run refuse to place a key that is not
// its pair. The QKG_KEY_FAULT_CALL-th call (from 1) of
// PEM_write_bio_PrivateKey renders, by QKG_KEY_FAULT:
//   other-key       a new key on the same curve, under the same password
//   other-password  the same key under another password
//   changed-byte    the same key, one character of its body changed
// Every other call, and every call while either variable is unset, is the
// library's own.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

typedef int (*WriteKey)(BIO *, const EVP_PKEY *, const EVP_CIPHER *, const unsigned char *, int,
                        pem_password_cb *, void *);

static int g_calls;

int PEM_write_bio_PrivateKey(BIO *out, const EVP_PKEY *key, const EVP_CIPHER *cipher,
                             const unsigned char *kstr, int klen, pem_password_cb *cb, void *u) {
  const WriteKey next = (WriteKey)dlsym(RTLD_NEXT, "PEM_write_bio_PrivateKey");
  const char *fault = getenv("QKG_KEY_FAULT");
  const char *at = getenv("QKG_KEY_FAULT_CALL");
  if (next == NULL) return 0;
  if (fault == NULL || at == NULL || atoi(at) != ++g_calls) return next(out, key, cipher, kstr, klen, cb, u);
  if (strcmp(fault, "other-password") == 0)
    return next(out, key, cipher, NULL, 0, NULL, (void *)"not-the-password");
  if (strcmp(fault, "other-key") == 0) {
    char group[80];
    size_t length = 0;
    if (!EVP_PKEY_get_group_name(key, group, sizeof group, &length)) return 0;
    EVP_PKEY *other = EVP_EC_gen(group);
    const int written = other != NULL && next(out, other, cipher, kstr, klen, cb, u);
    EVP_PKEY_free(other);
    return written;
  }
  if (strcmp(fault, "changed-byte") == 0) {
    if (next(out, key, cipher, kstr, klen, cb, u) != 1) return 0;
    char *pem = NULL;
    const long size = BIO_get_mem_data(out, &pem);
    // The middle of the body: base64 of the encrypted key, never a line end.
    const char *body = pem != NULL ? memchr(pem, '\n', (size_t)size) : NULL;
    if (body == NULL || body + 10 >= pem + size) return 0;
    char *c = pem + (body - pem) + 10;
    *c = *c == 'A' ? 'B' : 'A';
    return 1;
  }
  return 0;
}
