// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "token_uri.h"

#include <gtest/gtest.h>

namespace {

// Runs the URI parser over a table of accepted and refused texts, then checks label matching
// against a token info filled in by hand, so no PKCS#11 module has to be loaded. The two tests
// share no state.
TEST(TokenUri, ATokenAndItsModuleAreTakenAndAPinOrAnObjectIsRefused) {
  const struct {
    const char *uri;
    bool ok;
    const char *modulePath;
    const char *moduleName;
    const char *error;  // a part of it
  } cases[] = {
      {"pkcs11:token=ceremony", true, "", "", ""},
      {"pkcs11:token=cere%20mony;serial=1234", true, "", "", ""},
      {"pkcs11:token=T?module-path=/usr/lib/softhsm/libsofthsm2.so", true, "/usr/lib/softhsm/libsofthsm2.so",
       "", ""},
      {"pkcs11:token=T?module-name=softhsm2", true, "", "softhsm2", ""},
      {"pkcs11:token=T?pin-value=1234", false, "", "", "holds a PIN"},
      {"pkcs11:token=T;pin-value=1234", false, "", "", "holds a PIN"},
      {"pkcs11:token=T?pin-source=file:/tmp/pin", false, "", "", "holds a PIN"},
      {"pkcs11:token=T;object=root-00", false, "", "", "names an object"},
      {"pkcs11:token=T;type=private", false, "", "", "names an object"},
      {"token=T", false, "", "", "is no PKCS#11 URI"},
  };
  for (const auto &c : cases) {
    // A failure below then names the URI of its row, which the shared lines alone would not tell.
    SCOPED_TRACE(c.uri);
    qkg::token::TokenUri uri;
    std::string error;
    EXPECT_EQ(qkg::token::ParseTokenUri(c.uri, &uri, &error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(uri.modulePath, c.modulePath);
      EXPECT_EQ(uri.moduleName, c.moduleName);
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      // Two of the refused rows carry 1234 as their PIN, in the query and in the path; the check
      // runs on the other refusals too.
      EXPECT_EQ(error.find("1234"), std::string::npos) << "the PIN is never repeated";
    }
  }
}

TEST(TokenUri, MatchesTheTokenItNames) {
  qkg::token::TokenUri uri;
  std::string error;
  ASSERT_TRUE(qkg::token::ParseTokenUri("pkcs11:token=ceremony", &uri, &error));
  CK_TOKEN_INFO info = {};
  // PKCS#11 pads the label field with blanks and ends it with no zero byte, so the blanks go in
  // before the eight letters.
  memset(info.label, ' ', sizeof info.label);
  memcpy(info.label, "ceremony", 8);
  EXPECT_TRUE(uri.Matches(&info));
  // Just the last letter differs, so a comparison that stops early would be caught.
  memcpy(info.label, "ceremonx", 8);
  EXPECT_FALSE(uri.Matches(&info));
}

}  // namespace
