// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
/*
 * The floor of the token benchmark: only the PKCS#11 calls that make a set's
 * key pairs, in plain C, with the module loaded by dlopen and no p11-kit, no
 * checks, no files. What quorix-tokengen takes beyond this is its own work
 * (the curve probe, the label search, the read-back of every attribute, the
 * ids from the token, the files) and its overhead.
 *
 *   floor MODULE TOKEN-LABEL PIN CURVE COUNT
 *
 * CURVE is the selector 1-4. Per key: C_GenerateKeyPair (token objects, the
 * templates of quorix-tokengen), C_GetAttributeValue of CKA_EC_POINT, one
 * C_Sign (CKM_ECDSA) over a SHA-256 digest, and one verification with
 * OpenSSL against the point. Exit code 0 when every step held.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <p11-kit/pkcs11.h>

static const unsigned char kOids[4][12] = {
    {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07},
    {0x06, 0x09, 0x2b, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x08},
    {0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x22},
    {0x06, 0x09, 0x2b, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0c},
};
static const size_t kOidSizes[4] = {10, 11, 7, 11};
static const char *kNames[4] = {"prime256v1", "brainpoolP256t1", "secp384r1", "brainpoolP384t1"};
static const size_t kCoordinates[4] = {32, 32, 48, 48};

static int Fail(const char *what, CK_RV rv) {
  fprintf(stderr, "floor: %s: 0x%lx\n", what, (unsigned long)rv);
  return 1;
}

// ECDSA r||s over digest by the point 04||X||Y on the curve, verified by OpenSSL.
static int Verify(int curve, const unsigned char *point, size_t pointSize, const unsigned char *digest,
                  const unsigned char *rs, size_t rsSize) {
  OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, kNames[curve], 0);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point, pointSize);
  OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(NULL, "EC", NULL);
  EVP_PKEY *key = NULL;
  int ok = ctx != NULL && EVP_PKEY_fromdata_init(ctx) > 0 &&
           EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) > 0;
  ECDSA_SIG *sig = ECDSA_SIG_new();
  size_t half = rsSize / 2;
  ECDSA_SIG_set0(sig, BN_bin2bn(rs, (int)half, NULL), BN_bin2bn(rs + half, (int)half, NULL));
  unsigned char *der = NULL;
  int derSize = i2d_ECDSA_SIG(sig, &der);
  EVP_PKEY_CTX *vctx = ok ? EVP_PKEY_CTX_new(key, NULL) : NULL;
  ok = vctx != NULL && EVP_PKEY_verify_init(vctx) > 0 &&
       EVP_PKEY_verify(vctx, der, (size_t)derSize, digest, 32) == 1;
  EVP_PKEY_CTX_free(vctx);
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  EVP_PKEY_free(key);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  return ok;
}

int main(int argc, char **argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: floor MODULE TOKEN-LABEL PIN CURVE COUNT\n");
    return 2;
  }
  const int curve = atoi(argv[4]) - 1, count = atoi(argv[5]);
  if (curve < 0 || curve > 3 || count < 1) return 2;
  void *module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  CK_C_GetFunctionList get = module != NULL ? (CK_C_GetFunctionList)dlsym(module, "C_GetFunctionList") : NULL;
  CK_FUNCTION_LIST *f = NULL;
  if (get == NULL || get(&f) != CKR_OK) return Fail("module", 0);
  CK_RV rv = f->C_Initialize(NULL);
  if (rv != CKR_OK) return Fail("C_Initialize", rv);
  CK_SLOT_ID slots[16];
  CK_ULONG n = 16;
  if ((rv = f->C_GetSlotList(CK_TRUE, slots, &n)) != CKR_OK) return Fail("C_GetSlotList", rv);
  CK_SLOT_ID slot = 0;
  int found = 0;
  for (CK_ULONG i = 0; i < n && !found; ++i) {
    CK_TOKEN_INFO info;
    if (f->C_GetTokenInfo(slots[i], &info) != CKR_OK) continue;
    size_t len = strlen(argv[2]);
    if (len <= sizeof info.label && memcmp(info.label, argv[2], len) == 0 &&
        (len == sizeof info.label || info.label[len] == ' ')) {
      slot = slots[i];
      found = 1;
    }
  }
  if (!found) return Fail("no such token", 0);
  CK_SESSION_HANDLE s;
  if ((rv = f->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, NULL, NULL, &s)) != CKR_OK)
    return Fail("C_OpenSession", rv);
  if ((rv = f->C_Login(s, CKU_USER, (CK_UTF8CHAR_PTR)argv[3], strlen(argv[3]))) != CKR_OK)
    return Fail("C_Login", rv);
  CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
  CK_OBJECT_CLASS pubClass = CKO_PUBLIC_KEY, privClass = CKO_PRIVATE_KEY;
  CK_KEY_TYPE ec = CKK_EC;
  for (int k = 0; k < count; ++k) {
    char label[32];
    unsigned char id[16];
    snprintf(label, sizeof label, "floor-%02d", k);
    memset(id, k + 1, sizeof id);
    CK_ATTRIBUTE pub[] = {
        {CKA_CLASS, &pubClass, sizeof pubClass},
        {CKA_KEY_TYPE, &ec, sizeof ec},
        {CKA_TOKEN, &yes, 1},
        {CKA_PRIVATE, &no, 1},
        {CKA_VERIFY, &yes, 1},
        {CKA_ENCRYPT, &no, 1},
        {CKA_WRAP, &no, 1},
        {CKA_DERIVE, &no, 1},
        {CKA_EC_PARAMS, (void *)kOids[curve], kOidSizes[curve]},
        {CKA_LABEL, label, strlen(label)},
        {CKA_ID, id, sizeof id},
    };
    CK_ATTRIBUTE priv[] = {
        {CKA_CLASS, &privClass, sizeof privClass},
        {CKA_KEY_TYPE, &ec, sizeof ec},
        {CKA_TOKEN, &yes, 1},
        {CKA_PRIVATE, &yes, 1},
        {CKA_SENSITIVE, &yes, 1},
        {CKA_EXTRACTABLE, &no, 1},
        {CKA_SIGN, &yes, 1},
        {CKA_DERIVE, &no, 1},
        {CKA_DECRYPT, &no, 1},
        {CKA_UNWRAP, &no, 1},
        {CKA_LABEL, label, strlen(label)},
        {CKA_ID, id, sizeof id},
    };
    CK_MECHANISM gen = {CKM_EC_KEY_PAIR_GEN, NULL, 0};
    CK_OBJECT_HANDLE hpub, hpriv;
    if ((rv = f->C_GenerateKeyPair(s, &gen, pub, sizeof pub / sizeof *pub, priv, sizeof priv / sizeof *priv,
                                   &hpub, &hpriv)) != CKR_OK)
      return Fail("C_GenerateKeyPair", rv);
    unsigned char point[128];
    CK_ATTRIBUTE a = {CKA_EC_POINT, point, sizeof point};
    if ((rv = f->C_GetAttributeValue(s, hpub, &a, 1)) != CKR_OK) return Fail("C_GetAttributeValue", rv);
    const size_t pointSize = 1 + 2 * kCoordinates[curve];
    if (a.ulValueLen != pointSize + 2) return Fail("CKA_EC_POINT", 0);
    unsigned char digest[32];
    EVP_Digest(label, strlen(label), digest, NULL, EVP_sha256(), NULL);
    CK_MECHANISM ecdsa = {CKM_ECDSA, NULL, 0};
    unsigned char rs[128];
    CK_ULONG rsSize = sizeof rs;
    if ((rv = f->C_SignInit(s, &ecdsa, hpriv)) != CKR_OK ||
        (rv = f->C_Sign(s, digest, 32, rs, &rsSize)) != CKR_OK)
      return Fail("C_Sign", rv);
    if (!Verify(curve, point + 2, pointSize, digest, rs, rsSize)) return Fail("verify", 0);
  }
  f->C_Logout(s);
  f->C_CloseSession(s);
  f->C_Finalize(NULL);
  return 0;
}
