// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// A PKCS#11 token through p11-kit: its module loaded and initialised, the
// one token the URI names, a read-write session on it and the user logged
// in; the calls a run makes on it, each with its result code. Everything is
// released (logout, session closed, module finalised) when the object goes.
#include <memory>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "secret.h"
#include "token_uri.h"

namespace qkg::token {

/// CKR_... name of a result code, or its number in hex.
std::string ResultName(CK_RV rv);

/// The modules a run may use, loaded (and initialised) through p11-kit.
class Modules {
 public:
  ~Modules();
  /// module (--module, a file), else the URI's module-path, else its
  /// module-name among the modules p11-kit is configured with, else every
  /// module p11-kit is configured with. False with *error.
  bool Load(const TokenUri &uri, const std::string &module, std::string *error);
  const std::vector<CK_FUNCTION_LIST *> &list() const { return modules_; }

 private:
  std::vector<CK_FUNCTION_LIST *> modules_;
  CK_FUNCTION_LIST **configured_ = nullptr;  // p11-kit's list, finalised and released as one
  CK_FUNCTION_LIST *single_ = nullptr;       // one module loaded by file
};

/// Where a token came from, for messages.
std::string TokenText(const CK_TOKEN_INFO &info);

class Token {
 public:
  Token() = default;
  ~Token();
  Token(const Token &) = delete;
  Token &operator=(const Token &) = delete;

  /// Finds the one token uri names among the modules' slots with a token,
  /// and opens a read-write session on it. False with *error: none, or more
  /// than one (naming them).
  bool Open(const Modules &modules, const TokenUri &uri, std::string *error);
  /// The token's information as read at Open (flags as they were then).
  const CK_TOKEN_INFO &info() const { return info_; }
  /// Reads the token's information again (its PIN flags change with logins).
  CK_RV RefreshInfo();
  /// Logs the user in with pin. False with *error naming a wrong PIN, a
  /// locked PIN or another failure.
  bool Login(const Secret &pin, std::string *error);

  CK_FUNCTION_LIST *f() const { return f_; }
  CK_SESSION_HANDLE session() const { return session_; }
  CK_SLOT_ID slot() const { return slot_; }

  /// The handles of every object the session sees that holds each
  /// attribute of match with its value. Empty on failure (*rv).
  std::vector<CK_OBJECT_HANDLE> Find(const std::vector<CK_ATTRIBUTE> &match, CK_RV *rv) const;
  /// Every object on the token the session can see.
  std::vector<CK_OBJECT_HANDLE> All(CK_RV *rv) const;
  /// The value of one attribute. CKR_OK with *value; otherwise the code
  /// (CKR_ATTRIBUTE_SENSITIVE, CKR_ATTRIBUTE_TYPE_INVALID, ...).
  CK_RV Attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, std::string *value) const;
  /// Several attributes in one call (each at most 512 bytes): CKR_OK with
  /// (*values)[i] the value of types[i]; otherwise the code, and the caller
  /// asks one by one to learn which.
  CK_RV Attributes(CK_OBJECT_HANDLE object, const std::vector<CK_ATTRIBUTE_TYPE> &types,
                   std::vector<std::string> *values) const;
  /// A CK_BBOOL attribute: 1 true, 0 false, -1 unreadable.
  int Flag(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const;
  /// ECDSA (CKM_ECDSA) by key over digest: r||s.
  CK_RV SignEcdsa(CK_OBJECT_HANDLE key, const std::string &digest, std::string *signature) const;
  /// size bytes from the token's random generator.
  CK_RV Random(size_t size, std::string *bytes) const;

 private:
  CK_FUNCTION_LIST *f_ = nullptr;
  CK_SLOT_ID slot_ = 0;
  CK_SESSION_HANDLE session_ = CK_INVALID_HANDLE;
  bool loggedIn_ = false;
  CK_TOKEN_INFO info_ = {};
};

/// A PKCS#11 blank-padded text field without its padding.
std::string Field(const unsigned char *field, size_t size);

/// X||Y of a CKA_EC_POINT value: a DER OCTET STRING holding 04||X||Y with
/// coordinates of coordinateSize bytes. False for anything else.
bool PointFromEcPoint(const std::string &ecPoint, size_t coordinateSize, std::string *xy);

}  // namespace qkg::token
