// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
//
// A PKCS#11 module for the tests: it forwards every call to SoftHSM2 and
// makes the calls it is told to fail, so that the paths a real token cannot
// be made to take are taken. Set in the environment:
//   QKG_FAULT_MODULE      the module to wrap (default: SoftHSM2's)
//   QKG_FAULT_CALL        NAME:N, the N-th call of C_NAME fails with
//                         CKR_DEVICE_ERROR before it is forwarded (NAME one
//                         of those wrapped below)
//   QKG_FAULT_REFUSE_OID  hex of a DER curve OID: key pairs on it are refused
//                         (CKR_CURVE_NOT_SUPPORTED), as a token without it does
//   QKG_FAULT_PIN_LOCKED  set: the user PIN reads as locked, and C_Login says so
//   QKG_FAULT_EXTRACTABLE set: private keys read as extractable
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <p11-kit/pkcs11.h>

static CK_FUNCTION_LIST *real;
static CK_FUNCTION_LIST wrapped;

static int Fails(const char *name) {
  static char counted[64];
  static long calls;
  // QKG_FAULT_CALL=NAME:N fails the N-th call of the function NAME.
  const char *fault = getenv("QKG_FAULT_CALL");
  if (fault == NULL) return 0;
  const char *colon = strchr(fault, ':');
  if (colon == NULL || (size_t)(colon - fault) != strlen(name) || strncmp(fault, name, strlen(name)) != 0)
    return 0;
  if (strcmp(counted, name) != 0) {
    snprintf(counted, sizeof counted, "%s", name);
    calls = 0;
  }
  return ++calls == atol(colon + 1);
}

static CK_RV Hex(const char *hex, unsigned char *out, size_t *size) {
  size_t n = strlen(hex) / 2;
  if (n > *size) return CKR_GENERAL_ERROR;
  for (size_t i = 0; i < n; ++i) {
    unsigned int byte;
    if (sscanf(hex + 2 * i, "%2x", &byte) != 1) return CKR_GENERAL_ERROR;
    out[i] = (unsigned char)byte;
  }
  *size = n;
  return CKR_OK;
}

static CK_RV GenerateKeyPair(CK_SESSION_HANDLE s, CK_MECHANISM_PTR m, CK_ATTRIBUTE_PTR pub, CK_ULONG npub,
                             CK_ATTRIBUTE_PTR priv, CK_ULONG npriv, CK_OBJECT_HANDLE_PTR hpub,
                             CK_OBJECT_HANDLE_PTR hpriv) {
  if (Fails("GenerateKeyPair")) return CKR_DEVICE_ERROR;
  const char *refused = getenv("QKG_FAULT_REFUSE_OID");
  if (refused != NULL) {
    unsigned char oid[64];
    size_t size = sizeof oid;
    if (Hex(refused, oid, &size) != CKR_OK) return CKR_GENERAL_ERROR;
    for (CK_ULONG i = 0; i < npub; ++i)
      if (pub[i].type == CKA_EC_PARAMS && pub[i].ulValueLen == size && memcmp(pub[i].pValue, oid, size) == 0)
        return CKR_CURVE_NOT_SUPPORTED;
  }
  return real->C_GenerateKeyPair(s, m, pub, npub, priv, npriv, hpub, hpriv);
}

static CK_RV GetAttributeValue(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_PTR t, CK_ULONG n) {
  if (Fails("GetAttributeValue")) return CKR_DEVICE_ERROR;
  CK_RV rv = real->C_GetAttributeValue(s, o, t, n);
  // A template with an unreadable value is answered in full all the same.
  if ((rv != CKR_OK && rv != CKR_ATTRIBUTE_SENSITIVE) || getenv("QKG_FAULT_EXTRACTABLE") == NULL) return rv;
  CK_OBJECT_CLASS cls = 0;
  CK_ATTRIBUTE a = {CKA_CLASS, &cls, sizeof cls};
  if (real->C_GetAttributeValue(s, o, &a, 1) != CKR_OK || cls != CKO_PRIVATE_KEY) return rv;
  for (CK_ULONG i = 0; i < n; ++i) {
    if (t[i].pValue == NULL || t[i].ulValueLen != sizeof(CK_BBOOL)) continue;  // also unavailable ones
    if (t[i].type == CKA_EXTRACTABLE) *(CK_BBOOL *)t[i].pValue = CK_TRUE;
    if (t[i].type == CKA_NEVER_EXTRACTABLE) *(CK_BBOOL *)t[i].pValue = CK_FALSE;
  }
  return rv;
}

static CK_RV Sign(CK_SESSION_HANDLE s, CK_BYTE_PTR d, CK_ULONG nd, CK_BYTE_PTR sig, CK_ULONG_PTR nsig) {
  if (Fails("Sign")) return CKR_DEVICE_ERROR;
  return real->C_Sign(s, d, nd, sig, nsig);
}

static CK_RV GenerateRandom(CK_SESSION_HANDLE s, CK_BYTE_PTR out, CK_ULONG n) {
  if (Fails("GenerateRandom")) return CKR_DEVICE_ERROR;
  return real->C_GenerateRandom(s, out, n);
}

static CK_RV FindObjectsInit(CK_SESSION_HANDLE s, CK_ATTRIBUTE_PTR t, CK_ULONG n) {
  if (Fails("FindObjectsInit")) return CKR_DEVICE_ERROR;
  return real->C_FindObjectsInit(s, t, n);
}

static CK_RV DestroyObject(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o) {
  if (Fails("DestroyObject")) return CKR_DEVICE_ERROR;
  return real->C_DestroyObject(s, o);
}

static CK_RV GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
  CK_RV rv = real->C_GetTokenInfo(slot, info);
  if (rv == CKR_OK && getenv("QKG_FAULT_PIN_LOCKED") != NULL) info->flags |= CKF_USER_PIN_LOCKED;
  return rv;
}

static CK_RV Login(CK_SESSION_HANDLE s, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG n) {
  if (getenv("QKG_FAULT_PIN_LOCKED") != NULL) return CKR_PIN_LOCKED;
  return real->C_Login(s, user, pin, n);
}

CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  if (real == NULL) {
    const char *path = getenv("QKG_FAULT_MODULE");
    void *module = dlopen(path != NULL ? path : "/usr/lib/softhsm/libsofthsm2.so", RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) return CKR_GENERAL_ERROR;
    CK_C_GetFunctionList get = (CK_C_GetFunctionList)dlsym(module, "C_GetFunctionList");
    if (get == NULL || get(&real) != CKR_OK) return CKR_GENERAL_ERROR;
    wrapped = *real;
    wrapped.C_GenerateKeyPair = GenerateKeyPair;
    wrapped.C_GetAttributeValue = GetAttributeValue;
    wrapped.C_Sign = Sign;
    wrapped.C_GenerateRandom = GenerateRandom;
    wrapped.C_FindObjectsInit = FindObjectsInit;
    wrapped.C_DestroyObject = DestroyObject;
    wrapped.C_GetTokenInfo = GetTokenInfo;
    wrapped.C_Login = Login;
  }
  *list = &wrapped;
  return CKR_OK;
}
