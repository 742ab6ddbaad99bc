// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "record_signature.h"

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include "ossl_ptr.h"

namespace qkg::keycheck {

namespace {

// Signs messages with ECDSA and verifies them against a bare X||Y key. The curve's coordinate size
// picks the digest, SHA-256 up to 32 bytes and SHA-384 above, and both directions take it from the
// same helper, so they agree. Verification first checks the encoding of the signature, then builds
// the key, then runs the digest and the check; a step that fails gives false. Both directions
// empty OpenSSL's error queue before they return, so a failure here does not turn up in a later
// call.
bool Wide(const Curve &curve) { return curve.coordinateSize > 32; }

MdPtr Digest(const Curve &curve) {
  return MdPtr(EVP_MD_fetch(nullptr, Wide(curve) ? "SHA384" : "SHA256", nullptr));
}

// The public key X||Y on curve, from the generator's own SubjectPublicKeyInfo form.
PkeyPtr PublicKey(const Curve &curve, const std::string &xy) {
  // With 32-byte coordinates this must be 64 bytes; the fixed head put in front already states the
  // length of what follows.
  if (xy.size() != 2 * curve.coordinateSize) return nullptr;
  const std::string der =
      std::string(reinterpret_cast<const char *>(curve.spkiHead), curve.spkiHeadSize) + xy;
  const auto *cursor = reinterpret_cast<const unsigned char *>(der.data());
  PkeyPtr key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
  // The decoder moves cursor past what it read, so a cursor short of the end means bytes left
  // over, and the key is dropped.
  if (key && cursor != reinterpret_cast<const unsigned char *>(der.data()) + der.size()) key.reset();
  return key;
}

}  // namespace

const char *SignatureAlgorithm(const Curve &curve) { return Wide(curve) ? "ecdsa-sha384" : "ecdsa-sha256"; }

bool SignMessage(EVP_PKEY *key, const Curve &curve, const std::string &message, std::string *der) {
  const MdPtr md = Digest(curve);
  MdCtxPtr ctx(EVP_MD_CTX_new());
  size_t length = 0;
  const auto *data = reinterpret_cast<const unsigned char *>(message.data());
  bool ok = md && ctx &&
            EVP_DigestSignInit_ex(ctx.get(), nullptr, EVP_MD_get0_name(md.get()), nullptr, nullptr, key,
                                  nullptr) == 1 &&
            EVP_DigestSign(ctx.get(), nullptr, &length, data, message.size()) == 1;
  if (ok) {
    // The first call gave an upper bound for the length, not the length itself. From here on *der
    // is overwritten, so its contents count only when the result is true.
    der->assign(length, '\0');
    ok = EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(&(*der)[0]), &length, data,
                        message.size()) == 1;
    // A DER signature varies in length with r and s; the second call set the real one.
    der->resize(length);
  }
  ERR_clear_error();
  return ok;
}

bool VerifyMessage(const Curve &curve, const std::string &xy, const std::string &message,
                   const std::string &der) {
  // Only the one DER encoding of (r, s) counts, so a signature has one form.
  const auto *cursor = reinterpret_cast<const unsigned char *>(der.data());
  const EcdsaSigPtr decoded(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())));
  bool exact = decoded && cursor == reinterpret_cast<const unsigned char *>(der.data()) + der.size();
  if (exact) {
    unsigned char *again = nullptr;
    const int length = i2d_ECDSA_SIG(decoded.get(), &again);
    // The encoder allocated this buffer; owned frees it at the end of the block, after the
    // comparison.
    const OsslBytesPtr owned(again);
    exact =
        length > 0 && std::string(reinterpret_cast<const char *>(again), static_cast<size_t>(length)) == der;
  }
  const PkeyPtr key = exact ? PublicKey(curve, xy) : nullptr;
  const MdPtr md = Digest(curve);
  MdCtxPtr ctx(EVP_MD_CTX_new());
  const bool valid =
      key && md && ctx &&
      EVP_DigestVerifyInit_ex(ctx.get(), nullptr, EVP_MD_get0_name(md.get()), nullptr, nullptr, key.get(),
                              nullptr) == 1 &&
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(der.data()), der.size(),
                       reinterpret_cast<const unsigned char *>(message.data()), message.size()) == 1;
  ERR_clear_error();
  return valid;
}

}  // namespace qkg::keycheck
