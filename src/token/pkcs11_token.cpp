// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "pkcs11_token.h"

#include <cstdio>
#include <cstdlib>

#include <p11-kit/p11-kit.h>

namespace qkg::token {

// Finds one PKCS#11 token through p11-kit, logs in to it and makes calls on it, turning result
// codes into text for messages. Modules::Load fills a list of initialised modules, Token::Open
// searches their slots for the single match and opens a session, and Login uses that session, as
// do the searches, attribute reads, signing and random bytes. Open must therefore succeed before
// any of these is called. Token keeps a function list that belongs to Modules, so the Modules
// object has to outlive it.
std::string ResultName(CK_RV rv) {
  static const struct {
    CK_RV rv;
    const char *name;
  } kNames[] = {
      {CKR_OK, "CKR_OK"},
      {CKR_HOST_MEMORY, "CKR_HOST_MEMORY"},
      {CKR_SLOT_ID_INVALID, "CKR_SLOT_ID_INVALID"},
      {CKR_GENERAL_ERROR, "CKR_GENERAL_ERROR"},
      {CKR_FUNCTION_FAILED, "CKR_FUNCTION_FAILED"},
      {CKR_ARGUMENTS_BAD, "CKR_ARGUMENTS_BAD"},
      {CKR_ATTRIBUTE_READ_ONLY, "CKR_ATTRIBUTE_READ_ONLY"},
      {CKR_ATTRIBUTE_SENSITIVE, "CKR_ATTRIBUTE_SENSITIVE"},
      {CKR_ATTRIBUTE_TYPE_INVALID, "CKR_ATTRIBUTE_TYPE_INVALID"},
      {CKR_ATTRIBUTE_VALUE_INVALID, "CKR_ATTRIBUTE_VALUE_INVALID"},
      {CKR_DEVICE_ERROR, "CKR_DEVICE_ERROR"},
      {CKR_DEVICE_MEMORY, "CKR_DEVICE_MEMORY"},
      {CKR_DEVICE_REMOVED, "CKR_DEVICE_REMOVED"},
      {CKR_FUNCTION_NOT_SUPPORTED, "CKR_FUNCTION_NOT_SUPPORTED"},
      {CKR_KEY_HANDLE_INVALID, "CKR_KEY_HANDLE_INVALID"},
      {CKR_KEY_TYPE_INCONSISTENT, "CKR_KEY_TYPE_INCONSISTENT"},
      {CKR_MECHANISM_INVALID, "CKR_MECHANISM_INVALID"},
      {CKR_MECHANISM_PARAM_INVALID, "CKR_MECHANISM_PARAM_INVALID"},
      {CKR_OBJECT_HANDLE_INVALID, "CKR_OBJECT_HANDLE_INVALID"},
      {CKR_OPERATION_ACTIVE, "CKR_OPERATION_ACTIVE"},
      {CKR_PIN_INCORRECT, "CKR_PIN_INCORRECT"},
      {CKR_PIN_LEN_RANGE, "CKR_PIN_LEN_RANGE"},
      {CKR_PIN_EXPIRED, "CKR_PIN_EXPIRED"},
      {CKR_PIN_LOCKED, "CKR_PIN_LOCKED"},
      {CKR_SESSION_CLOSED, "CKR_SESSION_CLOSED"},
      {CKR_SESSION_HANDLE_INVALID, "CKR_SESSION_HANDLE_INVALID"},
      {CKR_SESSION_READ_ONLY, "CKR_SESSION_READ_ONLY"},
      {CKR_TEMPLATE_INCOMPLETE, "CKR_TEMPLATE_INCOMPLETE"},
      {CKR_TEMPLATE_INCONSISTENT, "CKR_TEMPLATE_INCONSISTENT"},
      {CKR_TOKEN_NOT_PRESENT, "CKR_TOKEN_NOT_PRESENT"},
      {CKR_TOKEN_WRITE_PROTECTED, "CKR_TOKEN_WRITE_PROTECTED"},
      {CKR_USER_NOT_LOGGED_IN, "CKR_USER_NOT_LOGGED_IN"},
      {CKR_USER_PIN_NOT_INITIALIZED, "CKR_USER_PIN_NOT_INITIALIZED"},
      {CKR_RANDOM_NO_RNG, "CKR_RANDOM_NO_RNG"},
      {CKR_BUFFER_TOO_SMALL, "CKR_BUFFER_TOO_SMALL"},
      {CKR_CRYPTOKI_NOT_INITIALIZED, "CKR_CRYPTOKI_NOT_INITIALIZED"},
      {CKR_DOMAIN_PARAMS_INVALID, "CKR_DOMAIN_PARAMS_INVALID"},
      {CKR_CURVE_NOT_SUPPORTED, "CKR_CURVE_NOT_SUPPORTED"},
  };
  for (const auto &n : kNames)
    if (n.rv == rv) return n.name;
  // Room for the prefix, 16 hex digits and the end: a code without a row, such as 0x80000001,
  // reads "CKR 0x80000001".
  char hex[32];
  std::snprintf(hex, sizeof hex, "CKR 0x%lx", static_cast<unsigned long>(rv));
  return hex;
}

// The field has a fixed size and no terminating NUL, so its length must be given. Only the end is
// trimmed: "Root CA" padded to 32 bytes keeps its inner blank, and an all-blank field becomes
// empty.
std::string Field(const unsigned char *field, size_t size) {
  std::string text(reinterpret_cast<const char *>(field), size);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

std::string TokenText(const CK_TOKEN_INFO &info) {
  return "'" + Field(info.label, sizeof info.label) + "' (serial " +
         Field(info.serialNumber, sizeof info.serialNumber) + ", " +
         Field(info.manufacturerID, sizeof info.manufacturerID) + " " + Field(info.model, sizeof info.model) +
         ")";
}

// Load sets at most one of the two pointers. modules_ only borrows from them, so nothing is
// released through it.
Modules::~Modules() {
  if (configured_ != nullptr) p11_kit_modules_finalize_and_release(configured_);
  if (single_ != nullptr) {
    p11_kit_module_finalize(single_);
    p11_kit_module_release(single_);
  }
}

// Call it once per object: a second call would overwrite the pointer the destructor releases. When
// a path is given, the URI's module-name is not looked at.
bool Modules::Load(const TokenUri &uri, const std::string &module, std::string *error) {
  const std::string path = !module.empty() ? module : uri.modulePath;
  if (!path.empty()) {
    single_ = p11_kit_module_load(path.c_str(), 0);
    if (single_ == nullptr) {
      *error = "the PKCS#11 module " + path + " cannot be loaded: " + p11_kit_message();
      return false;
    }
    const CK_RV rv = p11_kit_module_initialize(single_);
    if (rv != CKR_OK) {
      // Released here without finalising, as it never started; the null pointer keeps the
      // destructor from doing either again.
      p11_kit_module_release(single_);
      single_ = nullptr;
      *error = "the PKCS#11 module " + path + " does not start: " + ResultName(rv);
      return false;
    }
    modules_.push_back(single_);
    return true;
  }
  configured_ = p11_kit_modules_load_and_initialize(0);
  if (configured_ == nullptr) {
    *error = std::string("the PKCS#11 modules configured in p11-kit cannot be loaded: ") + p11_kit_message();
    return false;
  }
  // The list ends with a null pointer. Modules that are not wanted stay initialised until the
  // destructor, because p11-kit's list is released as a whole.
  for (CK_FUNCTION_LIST **m = configured_; *m != nullptr; ++m) {
    // The name is a copy the caller must free, and may be null; a null name matches only when the
    // URI names no module.
    char *name = p11_kit_module_get_name(*m);
    const bool wanted = uri.moduleName.empty() || (name != nullptr && uri.moduleName == name);
    free(name);
    if (wanted) modules_.push_back(*m);
  }
  if (modules_.empty()) {
    *error = uri.moduleName.empty()
                 ? std::string("p11-kit is configured with no PKCS#11 module; give --module PATH")
                 : "p11-kit is configured with no PKCS#11 module named '" + uri.moduleName + "'";
    return false;
  }
  return true;
}

// Logout needs the session, so it comes before the close. A null f_ means that Open never settled
// on a token.
Token::~Token() {
  if (f_ == nullptr) return;
  if (loggedIn_) f_->C_Logout(session_);
  if (session_ != CK_INVALID_HANDLE) f_->C_CloseSession(session_);
}

// Collects every match before choosing, so that two matching tokens are an error and not a matter
// of slot order. A token reached through two listed modules counts twice. Nothing is stored in the
// object until exactly one is left.
bool Token::Open(const Modules &modules, const TokenUri &uri, std::string *error) {
  struct Candidate {
    CK_FUNCTION_LIST *f;
    CK_SLOT_ID slot;
    CK_TOKEN_INFO info;
  };
  std::vector<Candidate> found;
  for (CK_FUNCTION_LIST *f : modules.list()) {
    CK_ULONG count = 0;
    // The first call asks only for the number of slots that hold a token. A module that fails here
    // is passed over, so the others are still searched.
    if (f->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK || count == 0) continue;
    std::vector<CK_SLOT_ID> slots(count);
    if (f->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK) continue;
    // The second call sets count to what it wrote, which is less if a token was removed in
    // between.
    slots.resize(count);
    for (CK_SLOT_ID slot : slots) {
      CK_TOKEN_INFO info = {};
      if (f->C_GetTokenInfo(slot, &info) != CKR_OK) continue;
      if (!uri.Matches(&info)) continue;
      // An uninitialised token has no objects and no user: nothing to use.
      if ((info.flags & CKF_TOKEN_INITIALIZED) == 0) continue;
      found.push_back({f, slot, info});
    }
  }
  if (found.empty()) {
    *error = "no initialised token matches " + uri.text;
    return false;
  }
  if (found.size() > 1) {
    *error = std::to_string(found.size()) + " tokens match " + uri.text + ":";
    for (const Candidate &c : found) *error += " " + TokenText(c.info) + ";";
    *error += " name one with token= and serial=";
    return false;
  }
  f_ = found[0].f;
  slot_ = found[0].slot;
  info_ = found[0].info;
  // PKCS#11 requires CKF_SERIAL_SESSION on every session; CKF_RW_SESSION is what allows token
  // objects to be created.
  const CK_RV rv = f_->C_OpenSession(slot_, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session_);
  if (rv != CKR_OK) {
    // Whatever the failed call left in session_, the destructor must not close it.
    session_ = CK_INVALID_HANDLE;
    *error = "no read-write session on the token " + TokenText(info_) + ": " + ResultName(rv);
    return false;
  }
  return true;
}

CK_RV Token::RefreshInfo() { return f_->C_GetTokenInfo(slot_, &info_); }

bool Token::Login(const Secret &pin, std::string *error) {
  // The flags from Open may be out of date by now. A PIN already locked or not set is reported
  // without a login attempt.
  RefreshInfo();
  const std::string token = "the token " + TokenText(info_);
  if ((info_.flags & CKF_USER_PIN_LOCKED) != 0) {
    *error = "the user PIN of " + token + " is locked; nothing was made";
    return false;
  }
  if ((info_.flags & CKF_USER_PIN_INITIALIZED) == 0) {
    *error = token + " has no user PIN set; nothing was made";
    return false;
  }
  std::string pinCopy = pin.bytes();  // C_Login's argument is not const
  const CK_RV rv = f_->C_Login(session_, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(&pinCopy[0]),
                               static_cast<CK_ULONG>(pinCopy.size()));
  // Wiped before the result is looked at, so that each way out below is covered.
  if (!pinCopy.empty()) OPENSSL_cleanse(&pinCopy[0], pinCopy.size());
  if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN) {
    // A login belongs to the application's sessions on the token as a whole. One that was there
    // before is used but not ended by the destructor.
    loggedIn_ = rv == CKR_OK;
    return true;
  }
  // Read again because the failed attempt may have changed the flags: the final-try warning must
  // describe the state after it.
  RefreshInfo();
  if (rv == CKR_PIN_INCORRECT) {
    *error = "wrong PIN for " + token;
    if ((info_.flags & CKF_USER_PIN_FINAL_TRY) != 0) *error += "; one more wrong PIN locks it";
    *error += "; nothing was made";
  } else if (rv == CKR_PIN_LOCKED) {
    *error = "the user PIN of " + token + " is locked; nothing was made";
  } else {
    *error = "login to " + token + " fails: " + ResultName(rv) + "; nothing was made";
  }
  return false;
}

std::vector<CK_OBJECT_HANDLE> Token::Find(const std::vector<CK_ATTRIBUTE> &match, CK_RV *rv) const {
  std::vector<CK_OBJECT_HANDLE> handles;
  // C_FindObjectsInit takes a non-const template. Only the attribute records are copied; their
  // pValue pointers still lead to the caller's buffers, which must stay valid for the call.
  std::vector<CK_ATTRIBUTE> copy = match;
  *rv = f_->C_FindObjectsInit(session_, copy.empty() ? nullptr : copy.data(),
                              static_cast<CK_ULONG>(copy.size()));
  if (*rv != CKR_OK) return handles;
  for (;;) {
    CK_OBJECT_HANDLE batch[64];
    CK_ULONG n = 0;
    *rv = f_->C_FindObjects(session_, batch, 64, &n);
    if (*rv != CKR_OK) {
      handles.clear();
      break;
    }
    handles.insert(handles.end(), batch, batch + n);
    // Only an empty batch ends the search, not a short one: 130 objects may come as 64, 64, 2 and
    // 0.
    if (n == 0) break;
  }
  // Also run after a failed C_FindObjects, since a search left active would make the next
  // C_FindObjectsInit fail with CKR_OPERATION_ACTIVE. The first error is the one reported, and a
  // partial list is not handed out.
  const CK_RV final = f_->C_FindObjectsFinal(session_);
  if (*rv == CKR_OK && final != CKR_OK) {
    *rv = final;
    handles.clear();
  }
  return handles;
}

// An empty template matches every object; private ones are seen only after Login.
std::vector<CK_OBJECT_HANDLE> Token::All(CK_RV *rv) const { return Find({}, rv); }

// *value has a meaning only with CKR_OK.
CK_RV Token::Attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, std::string *value) const {
  // One call for what fits a buffer (every attribute a run reads does), a
  // second, after asking the size, for anything longer: a token may read its
  // object from disk for each call.
  std::vector<std::string> values;
  CK_RV rv = Attributes(object, {type}, &values);
  if (rv == CKR_OK) {
    *value = std::move(values[0]);
    return rv;
  }
  if (rv != CKR_BUFFER_TOO_SMALL) return rv;
  CK_ATTRIBUTE a = {type, nullptr, 0};
  rv = f_->C_GetAttributeValue(session_, object, &a, 1);
  if (rv != CKR_OK) return rv;
  // This marker is the largest CK_ULONG, not a length; used as a size below it would make assign
  // throw.
  if (a.ulValueLen == CK_UNAVAILABLE_INFORMATION) return CKR_ATTRIBUTE_SENSITIVE;
  value->assign(a.ulValueLen, '\0');
  a.pValue = value->empty() ? nullptr : &(*value)[0];
  rv = f_->C_GetAttributeValue(session_, object, &a, 1);
  // The token reports the length it wrote, which can be below the one it announced.
  if (rv == CKR_OK) value->resize(a.ulValueLen);
  return rv;
}

// All or nothing: if one attribute cannot be read, *values comes back empty, even if the others
// could.
CK_RV Token::Attributes(CK_OBJECT_HANDLE object, const std::vector<CK_ATTRIBUTE_TYPE> &types,
                        std::vector<std::string> *values) const {
  constexpr CK_ULONG kBuffer = 512;
  values->assign(types.size(), std::string(kBuffer, '\0'));
  std::vector<CK_ATTRIBUTE> t;
  // The template points into the strings themselves, so none of them may be resized before the
  // call returns.
  for (size_t i = 0; i < types.size(); ++i) t.push_back({types[i], &(*values)[i][0], kBuffer});
  const CK_RV rv = f_->C_GetAttributeValue(session_, object, t.data(), static_cast<CK_ULONG>(t.size()));
  if (rv != CKR_OK) {
    // A failed call may still have filled some of the buffers, so they are wiped before being let
    // go.
    for (std::string &v : *values) OPENSSL_cleanse(&v[0], v.size());
    values->clear();
    return rv;
  }
  for (size_t i = 0; i < types.size(); ++i) {
    if (t[i].ulValueLen == CK_UNAVAILABLE_INFORMATION) {
      values->clear();
      return CKR_ATTRIBUTE_SENSITIVE;
    }
    (*values)[i].resize(t[i].ulValueLen);
  }
  return rv;
}

// Unreadable stays apart from false, so a caller that tests the result as a plain condition would
// take -1 for true. A value that is not exactly one CK_BBOOL long counts as unreadable.
int Token::Flag(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const {
  std::string value;
  if (Attribute(object, type, &value) != CKR_OK || value.size() != sizeof(CK_BBOOL)) return -1;
  return value[0] != 0 ? 1 : 0;
}

// CKM_ECDSA signs the bytes as given and does no hashing, so the caller must hash first.
// *signature is left alone on failure.
CK_RV Token::SignEcdsa(CK_OBJECT_HANDLE key, const std::string &digest, std::string *signature) const {
  CK_MECHANISM mechanism = {CKM_ECDSA, nullptr, 0};
  CK_RV rv = f_->C_SignInit(session_, &mechanism, key);
  if (rv != CKR_OK) return rv;
  std::string data = digest;
  // Ample for r||s: 64 bytes on P-256 and 96 on P-384.
  unsigned char out[256];
  CK_ULONG size = sizeof out;
  rv = f_->C_Sign(session_, reinterpret_cast<CK_BYTE_PTR>(&data[0]), static_cast<CK_ULONG>(data.size()), out,
                  &size);
  if (rv == CKR_OK) signature->assign(reinterpret_cast<char *>(out), size);
  return rv;
}

// *bytes has the full size even on failure, so only the result code tells whether it holds random
// bytes.
CK_RV Token::Random(size_t size, std::string *bytes) const {
  bytes->assign(size, '\0');
  return f_->C_GenerateRandom(session_, reinterpret_cast<CK_BYTE_PTR>(&(*bytes)[0]),
                              static_cast<CK_ULONG>(size));
}

bool PointFromEcPoint(const std::string &ecPoint, size_t coordinateSize, std::string *xy) {
  // The one-byte length form ends at 127, so coordinates can be up to 63 bytes; larger ones are
  // refused by the check of p[1].
  const size_t pointSize = 1 + 2 * coordinateSize;  // 65 or 97: a one-byte DER length
  if (ecPoint.size() != 2 + pointSize) return false;
  const auto *p = reinterpret_cast<const unsigned char *>(ecPoint.data());
  // OCTET STRING tag, its length, then the mark of an uncompressed point. With 32-byte coordinates
  // the value is 67 bytes and starts 04 41 04; X||Y are the 64 bytes from offset 3. A bare 65-byte
  // point already fails the size check.
  if (p[0] != 0x04 || p[1] != pointSize || p[2] != 0x04) return false;
  xy->assign(ecPoint, 3, 2 * coordinateSize);
  return true;
}

}  // namespace qkg::token
