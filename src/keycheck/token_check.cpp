// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "token_check.h"

#include <algorithm>
#include <map>
#include <set>

#include <openssl/rand.h>

#include "ec_point.h"
#include "file_names.h"
#include "key_attributes.h"

namespace qkg::keycheck {

namespace {

// Matches the public point of each packet's file with the keys in a token, then tests the private
// key found by its attributes and by a signature over a random challenge. CheckPairsInToken first
// reads the objects into one list, then walks the packets, then looks for leftovers; the handles
// in named carry over which objects are already accounted for. Results go to the report's token
// pairs and problems to its findings. A finding added here clears the report's value and fails the
// packet whose index it carries.
std::string Hex(const std::string &bytes) { return QByteArray::fromStdString(bytes).toHex().toStdString(); }

// cls starts at a value that none of the class tests here match, so an object whose class cannot
// be read counts as neither a private nor a public key.
struct Object {
  CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
  CK_OBJECT_CLASS cls = ~0UL;
  std::string label, id, xy;  // xy: of a public EC key on the set's curve
};

std::string ClassWord(CK_OBJECT_CLASS cls) {
  switch (cls) {
    case CKO_PRIVATE_KEY:
      return "private key";
    case CKO_PUBLIC_KEY:
      return "public key";
    case CKO_CERTIFICATE:
      return "certificate";
    case CKO_SECRET_KEY:
      return "secret key";
    case CKO_DATA:
      return "data object";
    default:
      return "object";
  }
}

// "PREFIX-NN" gives PREFIX; anything else gives nothing.
std::string PrefixOf(const std::string &label) {
  // "dev-03" gives "dev". The minimum of four characters leaves at least one for the prefix, so
  // "-03" gives nothing.
  if (label.size() < 4 || label[label.size() - 3] != '-') return "";
  const char a = label[label.size() - 2], b = label[label.size() - 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return "";
  return label.substr(0, label.size() - 3);
}

}  // namespace

// The report must already hold its curve and the packets' curves and points, since the matching
// rests on them.
void CheckPairsInToken(const token::Token &token, const std::string &uri, const std::string &prefixGiven,
                       Report *report) {
  TokenPairs &pairs = report->token;
  pairs.uri = uri;
  pairs.token = token::TokenText(token.info());
  // Findings from this index on belong to this call; the end of the function uses it to leave
  // earlier ones out.
  const size_t before = report->findings.size();
  const QString where = QString::fromStdString(uri);
  auto add = [&](const QString &file, const std::string &message, int packet) {
    report->findings.push_back({file, message, packet});
  };

  CK_RV rv = CKR_OK;
  std::vector<Object> objects;
  for (CK_OBJECT_HANDLE h : token.All(&rv)) {
    Object o;
    o.handle = h;
    std::string value;
    // The attribute arrives as raw bytes, so its size must match exactly before it is copied over
    // cls.
    if (token.Attribute(h, CKA_CLASS, &value) == CKR_OK && value.size() == sizeof(CK_OBJECT_CLASS))
      std::copy(value.begin(), value.end(), reinterpret_cast<char *>(&o.cls));
    token.Attribute(h, CKA_LABEL, &o.label);
    token.Attribute(h, CKA_ID, &o.id);
    if (report->curve != nullptr && token.Attribute(h, CKA_EC_POINT, &value) == CKR_OK)
      token::PointFromEcPoint(value, report->curve->coordinateSize, &o.xy);
    objects.push_back(o);
  }
  // A failed listing discards whatever was read and returns before checked is set, so a partial
  // list is not mistaken for the token's contents.
  if (rv != CKR_OK) {
    add(where, "its objects cannot be listed: " + token::ResultName(rv), -1);
    report->value.clear();
    return;
  }
  pairs.checked = true;

  std::set<CK_OBJECT_HANDLE> named;  // objects a file of the set names
  std::string prefix = prefixGiven;
  for (const PacketReport &p : report->packets) {
    TokenPairs::Key key;
    key.index = p.index;
    const QString file = p.publicKey.path;
    // An empty point must not reach the matching below: it would equal the empty xy of every
    // object without a readable point.
    if (p.publicPoint.empty() || report->curve == nullptr || p.curve != report->curve) {
      pairs.keys.push_back(key);
      continue;  // the file's own finding says why
    }
    // Public keys and private keys (those that hold CKA_EC_POINT) with the file's point.
    std::vector<const Object *> publics, privates;
    for (const Object &o : objects) {
      if (o.xy != p.publicPoint) continue;
      (o.cls == CKO_PRIVATE_KEY ? privates : publics).push_back(&o);
    }
    // A private key may not offer its point, so one with an empty xy is paired through the id of
    // an object that did match. Empty ids are skipped, as they would tie unrelated keys together.
    std::set<std::string> ids;
    for (const Object *o : publics) ids.insert(o->id);
    for (const Object *o : privates) ids.insert(o->id);
    for (const Object &o : objects)
      if (o.cls == CKO_PRIVATE_KEY && o.xy.empty() && !o.id.empty() && ids.count(o.id) != 0)
        privates.push_back(&o);
    if (publics.size() > 1)
      add(file, std::to_string(publics.size()) + " public keys in the token have its point", p.index);
    if (privates.empty()) {
      add(file, "has no private key in the token " + pairs.token, p.index);
      pairs.keys.push_back(key);
      // The public keys are still accounted for, so the search for strays does not report them
      // again.
      for (const Object *o : publics) named.insert(o->handle);
      continue;
    }
    if (privates.size() > 1) {
      std::string labels;
      for (const Object *o : privates) labels += " '" + o->label + "'";
      add(file,
          std::to_string(privates.size()) + " private keys in the token pair with it:" + labels +
              "; a second key with the same point",
          p.index);
    }
    // Keys matched by point were added before those matched by id, so they come first here. Only
    // this one is tested; the others appear in the finding above.
    const Object &priv = *privates.front();
    for (const Object *o : publics) named.insert(o->handle);
    for (const Object *o : privates) named.insert(o->handle);
    key.found = true;
    key.label = priv.label;
    key.id = Hex(priv.id);
    const std::string keyName = "its private key '" + priv.label + "'";
    const std::string problem = token::PrivateKeyProblem(token, priv.handle);
    if (problem.empty()) {
      key.attributes = true;
    } else {
      // This chooses the wording only; the finding is added either way.
      const bool extractable =
          problem.rfind("CKA_EXTRACTABLE", 0) == 0 || problem.rfind("CKA_NEVER_EXTRACTABLE", 0) == 0 ||
          problem.rfind("CKA_SENSITIVE", 0) == 0 || problem.rfind("CKA_ALWAYS_SENSITIVE", 0) == 0 ||
          problem.find("CKA_VALUE") != std::string::npos;
      add(file,
          keyName + (extractable ? " can be extracted or was: " : " is not as a root key must be: ") +
              problem,
          p.index);
    }
    unsigned char challenge[32];
    std::string digest, signature;
    // If no random bytes can be had, digest stays empty and the next step reports a failure
    // without asking the token to sign.
    if (RAND_bytes(challenge, sizeof challenge) == 1)
      digest = token::ChallengeDigest("quorix-keycheck challenge, not an image or a certificate\n",
                                      std::string(reinterpret_cast<char *>(challenge), sizeof challenge));
    const CK_RV signRv =
        digest.empty() ? CKR_FUNCTION_FAILED : token.SignEcdsa(priv.handle, digest, &signature);
    if (signRv != CKR_OK) {
      add(file, keyName + " does not sign a challenge: " + token::ResultName(signRv), p.index);
    } else if (!VerifyRawEcdsa(*report->curve, p.publicPoint,
                               reinterpret_cast<const unsigned char *>(digest.data()), digest.size(),
                               reinterpret_cast<const unsigned char *>(signature.data()), signature.size())) {
      add(file, keyName + "'s signature over a fresh challenge does not verify with the file's key", p.index);
    } else {
      // The signature was verified with the point from the file, not one read from the token, so
      // it ties this private key to that file.
      key.signature = true;
    }
    // Without a given prefix, the first key whose label has the "PREFIX-NN" form supplies it, and
    // later keys do not change it.
    if (prefix.empty()) prefix = PrefixOf(priv.label);
    // Another object with the label of this packet's key, not of its pair.
    for (const Object &o : objects) {
      if (o.label == priv.label && named.count(o.handle) == 0 &&
          (o.cls == CKO_PRIVATE_KEY || o.cls == CKO_PUBLIC_KEY)) {
        add(file,
            "a second " + ClassWord(o.cls) + " in the token is labelled '" + o.label + "' (id " + Hex(o.id) +
                ") and is not its pair",
            p.index);
        // Marking it here keeps it from being reported again as a stray.
        named.insert(o.handle);
      }
    }
    pairs.keys.push_back(key);
  }
  pairs.prefix = prefix;
  for (const Object &o : objects) {
    // A key without label or id is no set's: a token killed while it made
    // one may keep it half-made.
    const bool bare =
        o.label.empty() && o.id.empty() && (o.cls == CKO_PRIVATE_KEY || o.cls == CKO_PUBLIC_KEY);
    if (named.count(o.handle) != 0 || !bare) continue;
    const std::string stray = "(" + ClassWord(o.cls) + " without label or id)";
    pairs.strays.push_back(stray);
    add(where,
        "the object " + stray +
            " belongs to no file of the set: a run killed while the token made it "
            "may have left it half-made",
        -1);
  }
  // With prefix "dev", an unclaimed "dev-09" is a stray but "device-1" is not, because the dash is
  // part of the match. Bare keys have an empty label, so none is listed twice.
  if (!prefix.empty()) {
    for (const Object &o : objects) {
      if (named.count(o.handle) != 0 || o.label.rfind(prefix + "-", 0) != 0) continue;
      const std::string stray = o.label + " (" + ClassWord(o.cls) + ", id " + Hex(o.id) + ")";
      pairs.strays.push_back(stray);
      add(where, "the object '" + stray + "' belongs to no file of the set", -1);
    }
  }
  if (report->findings.size() == before) return;
  // One new finding is enough to withhold the value for the whole set, while ok is cleared only
  // for packets that a new finding names.
  report->value.clear();
  for (PacketReport &p : report->packets)
    for (size_t i = before; i < report->findings.size(); ++i)
      if (report->findings[i].packet == p.index) p.ok = false;
}

}  // namespace qkg::keycheck
