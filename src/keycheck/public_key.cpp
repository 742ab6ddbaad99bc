// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "public_key.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "key_encoding.h"
#include "ossl_ptr.h"
#include "pem_block.h"

namespace qkg::keycheck {

namespace {

std::string CurveNames() {
  std::string names;
  // The names follow the order of kCurves, and the text ends up in messages, so reordering that
  // table changes them.
  for (const Curve &c : kCurves) names += std::string(names.empty() ? "" : ", ") + c.name;
  return names;
}

// Why a SubjectPublicKeyInfo is not one of the generator's, as far as the
// library's full decoder can tell; *curve is the curve it names, if any.
std::string Diagnose(const std::string &der, std::string *curveName) {
  const unsigned char *cursor = reinterpret_cast<const unsigned char *>(der.data());
  // Diagnose runs after EcPointFromSpki has refused the key for each curve, so when the encoding
  // still names a known curve, the point is what is left to blame.
  if (const Curve *recognised = EcSpkiCurve(cursor, der.size())) {
    *curveName = recognised->name;
    return std::string("holds a point that is not on ") + recognised->name + " (damaged)";
  }
  // This decoder accepts more than the strict path does, such as RSA keys and compressed points,
  // which is what lets the messages below say how the key differs.
  const PkeyPtr key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
  ERR_clear_error();
  if (!key) return "holds no readable public key (damaged)";
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC)
    return std::string("holds a key of type ") + OBJ_nid2sn(EVP_PKEY_get_base_id(key.get())) +
           ", not an elliptic-curve key";
  char group[80] = {0};
  size_t length = 0;
  if (!EVP_PKEY_get_group_name(key.get(), group, sizeof group, &length)) {
    ERR_clear_error();
    return "holds a key with explicit curve parameters, not a named curve";
  }
  const Curve *curve = CurveByNid(OBJ_txt2nid(group));
  *curveName = curve != nullptr ? curve->name : group;
  // *curveName is already set at this point, so a caller learns the name of an unsupported curve
  // such as brainpoolP256r1 as well.
  if (curve == nullptr) return std::string("holds a key on ") + group + ", which is none of " + CurveNames();
  return std::string("holds a key on ") + curve->name +
         " that is not encoded as the generator writes it (named curve, uncompressed point)";
}

}  // namespace

PublicKeyContent ReadPublicKeyContent(const std::string &text) {
  PublicKeyContent content;
  const PemBlock block = ReadSinglePemBlock(text);
  if (!block.ok) {
    content.problem = block.problem;
    return content;
  }
  if (block.label != PEM_STRING_PUBLIC) {
    content.problem = "holds a PEM block labelled " + block.label + ", not PUBLIC KEY";
    return content;
  }
  if (block.headers) {
    content.problem =
        "holds a PUBLIC KEY block with header lines (such as Proc-Type or DEK-Info), which "
        "OpenSSL's reader refuses in a public key";
    return content;
  }
  const auto *der = reinterpret_cast<const unsigned char *>(block.der.data());
  // curve has to be a reference: its address is stored in the result, and that of a loop copy
  // would dangle.
  for (const Curve &curve : kCurves) {
    std::string xy;
    // The first curve that fits ends the search. xy is new in each pass, so a failed attempt
    // leaves nothing in the result.
    if (EcPointFromSpki(curve, der, block.der.size(), &xy)) {
      content.curve = &curve;
      content.xy = std::move(xy);
      content.der = block.der;
      return content;
    }
  }
  // curve, xy and der stay empty on this path; only the problem and perhaps the curve's name are
  // filled.
  content.problem = Diagnose(block.der, &content.curveName);
  return content;
}

}  // namespace qkg::keycheck
