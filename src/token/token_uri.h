// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The token a run works on, named by an RFC 7512 PKCS#11 URI
// ("pkcs11:token=ceremony;serial=..."), parsed by p11-kit.
#include <memory>
#include <string>

#include <p11-kit/pkcs11.h>
#include <p11-kit/uri.h>

namespace qkg::token {

struct UriFree {
  void operator()(P11KitUri *uri) const { p11_kit_uri_free(uri); }
};

struct TokenUri {
  std::string text;                         ///< as given
  std::unique_ptr<P11KitUri, UriFree> uri;  ///< the parsed URI
  std::string modulePath;                   ///< module-path, or empty
  std::string moduleName;                   ///< module-name, or empty

  /// Whether a token (its info) is one the URI names.
  bool Matches(CK_TOKEN_INFO *info) const;
};

/// Parses text. False with the reason in *error (without the program name):
/// not a PKCS#11 URI; a PIN in it (pin-value, pin-source: a PIN is never a
/// command-line argument, and one from a file is given with its own checks);
/// an object or its attributes named in it (a run works on a whole token).
bool ParseTokenUri(const std::string &text, TokenUri *out, std::string *error);

}  // namespace qkg::token
