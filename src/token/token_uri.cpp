// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "token_uri.h"

namespace qkg::token {

// Parses a PKCS#11 URI that may name a token and a module but no object and no PIN, and compares
// tokens with it. ParseTokenUri leaves p11-kit's parsed form in the TokenUri, and Matches reads
// it, so a parse must have succeeded first.
bool TokenUri::Matches(CK_TOKEN_INFO *info) const {
  return p11_kit_uri_match_token_info(uri.get(), info) == 1;
}

// *out is filled step by step, so it is usable only after true.
bool ParseTokenUri(const std::string &text, TokenUri *out, std::string *error) {
  out->text = text;
  out->uri.reset(p11_kit_uri_new());
  if (!out->uri) {
    *error = "out of memory";
    return false;
  }
  // The PIN parts are looked at before parsing, so that a URI with a PIN is
  // refused as that, whatever else is wrong with it.
  if (text.find("pin-value=") != std::string::npos || text.find("pin-source=") != std::string::npos) {
    *error =
        "the URI holds a PIN (pin-value or pin-source): a PIN is never given on the command "
        "line; give --pin-file FILE, --pin-fd N, or type it when asked";
    return false;
  }
  const int parsed = p11_kit_uri_parse(text.c_str(), P11_KIT_URI_FOR_ANY, out->uri.get());
  if (parsed != P11_KIT_URI_OK) {
    *error = "'" + text + "' is no PKCS#11 URI: " + p11_kit_uri_message(parsed);
    return false;
  }
  CK_ULONG attributes = 0;
  p11_kit_uri_get_attributes(out->uri.get(), &attributes);
  // "pkcs11:token=ca;object=k1" gives one attribute here and is refused.
  if (attributes != 0) {
    *error = "the URI names an object (object, id or type): name the token only";
    return false;
  }
  // Asks the parser too, in case it found a PIN that the text search above did not.
  if (p11_kit_uri_get_pin_value(out->uri.get()) != nullptr ||
      p11_kit_uri_get_pin_source(out->uri.get()) != nullptr) {
    *error = "the URI holds a PIN (pin-value or pin-source): a PIN is never given on the command line";
    return false;
  }
  const char *modulePath = p11_kit_uri_get_module_path(out->uri.get());
  const char *moduleName = p11_kit_uri_get_module_name(out->uri.get());
  // Empty stands for not given, which is how Modules::Load reads both fields.
  out->modulePath = modulePath != nullptr ? modulePath : "";
  out->moduleName = moduleName != nullptr ? moduleName : "";
  return true;
}

}  // namespace qkg::token
