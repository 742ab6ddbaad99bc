// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "dsse.h"

#include <QByteArray>

namespace qkg::keycheck {

// Builds the bytes that a DSSE signature covers. Lengths are decimal byte counts: type "t" with
// payload "ab" gives "DSSEv1 1 t 2 ab". They fix where each part ends, even when a part contains
// spaces.
std::string Pae(const std::string &payloadType, const std::string &payload) {
  return "DSSEv1 " + std::to_string(payloadType.size()) + " " + payloadType + " " +
         std::to_string(payload.size()) + " " + payload;
}

std::string Base64(const std::string &bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
}

// Strict on form, but reports a non-standard encoding instead of refusing it: canonical is true
// only if encoding the result again gives the same text. "QQ==" is the one standard form of "A".
// Empty text decodes to no bytes. On false, neither output is written.
bool FromBase64(const std::string &text, std::string *bytes, bool *canonical) {
  if (text.size() % 4 != 0) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The standard alphabet only; the URL-safe "-" and "_" are refused.
    const bool alphabet =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    // Padding only at the end, at most two.
    const bool padding = c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
    // "Q===" fails at its first "=", which is more than two from the end, and "QQ=Q" fails because
    // a letter follows the padding.
    if (!alphabet && !padding) return false;
  }
  const auto decoded = QByteArray::fromBase64Encoding(
      QByteArray(text.data(), static_cast<qsizetype>(text.size())), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return false;
  *bytes = decoded.decoded.toStdString();
  *canonical = Base64(*bytes) == text;
  return true;
}

// Writes the canonical form that ParseEnvelope() recognises: canonical JSON and one line end.
std::string EnvelopeText(const Envelope &envelope) {
  JsonValue root = JsonValue::Object();
  root.Set("payload", JsonValue::String(Base64(envelope.payload)));
  root.Set("payloadType", JsonValue::String(envelope.payloadType));
  std::vector<JsonValue> signatures;
  for (const DsseSignature &s : envelope.signatures) {
    // Starting from the members kept at parsing lets unknown ones survive a rewrite; keyid and sig
    // are then set from the fields, which take precedence. A signature without such an object
    // starts empty.
    JsonValue entry = s.members.type() == JsonValue::Type::kObject ? s.members : JsonValue::Object();
    entry.Set("keyid", JsonValue::String(s.keyid));
    entry.Set("sig", JsonValue::String(Base64(s.sig)));
    signatures.push_back(std::move(entry));
  }
  root.Set("signatures", JsonValue::Array(std::move(signatures)));
  return CanonicalJson(root) + "\n";
}

namespace {

// The text in where begins the error sentence, so callers pass it with its trailing space. On
// failure out is left unchanged.
bool StringMember(const JsonValue &object, const char *name, const std::string &where, std::string *out,
                  std::string *error) {
  const JsonValue *member = object.Find(name);
  if (member == nullptr || member->type() != JsonValue::Type::kString) {
    *error = where + "has no string member \"" + name + "\"";
    return false;
  }
  *out = member->string();
  return true;
}

}  // namespace

// Separates validity from form: an envelope that parses but is not canonical still gets ok, with
// the reason in notCanonical. After an error, the envelope may be partly filled, so ok must be
// looked at first.
ParsedEnvelope ParseEnvelope(const std::string &text) {
  ParsedEnvelope result;
  // Exactly one line end is taken off before parsing; its absence costs only the canonical mark.
  const bool lineEnd = !text.empty() && text.back() == '\n';
  const ParsedJson json = ParseJson(lineEnd ? text.substr(0, text.size() - 1) : text);
  if (!json.ok) {
    result.error = "is not JSON: " + json.error;
    return result;
  }
  const JsonValue &root = json.value;
  if (root.type() != JsonValue::Type::kObject) {
    result.error = "is not a DSSE envelope: not a JSON object";
    return result;
  }
  Envelope &e = result.envelope;
  std::string payload;
  if (!StringMember(root, "payloadType", "is not a DSSE envelope: it ", &e.payloadType, &result.error) ||
      !StringMember(root, "payload", "is not a DSSE envelope: it ", &payload, &result.error))
    return result;
  bool canonical = lineEnd && json.canonical;
  bool payloadCanonical = true;
  if (!FromBase64(payload, &e.payload, &payloadCanonical)) {
    result.error = "is not a DSSE envelope: its payload is not base64";
    return result;
  }
  const JsonValue *signatures = root.Find("signatures");
  // An empty array is refused too, so an accepted envelope has at least one signature.
  if (signatures == nullptr || signatures->type() != JsonValue::Type::kArray || signatures->items().empty()) {
    result.error = "is not a DSSE envelope: it has no array \"signatures\" with a signature in it";
    return result;
  }
  bool sigsCanonical = true;
  for (size_t i = 0; i < signatures->items().size(); ++i) {
    const JsonValue &entry = signatures->items()[i];
    // Messages count signatures from 1, the loop from 0.
    const std::string where = "is not a DSSE envelope: signature " + std::to_string(i + 1) + " ";
    if (entry.type() != JsonValue::Type::kObject) {
      result.error = where + "is not a JSON object";
      return result;
    }
    DsseSignature s;
    // Keeps the whole entry, unknown members included, for EnvelopeText() to write back.
    s.members = entry;
    std::string sig;
    if (!StringMember(entry, "sig", where, &sig, &result.error)) return result;
    // A keyid may be absent, but one that is present must be a string.
    if (entry.Find("keyid") != nullptr && !StringMember(entry, "keyid", where, &s.keyid, &result.error))
      return result;
    bool one = true;
    if (!FromBase64(sig, &s.sig, &one)) {
      result.error = where + "is not base64";
      return result;
    }
    sigsCanonical = sigsCanonical && one;
    e.signatures.push_back(std::move(s));
  }
  result.ok = true;
  result.canonical = canonical && payloadCanonical && sigsCanonical;
  // Names only the first reason that applies. The branches cover each term of canonical above, so
  // a reason is set exactly when canonical is false.
  if (!lineEnd)
    result.notCanonical = "it does not end with one line end";
  else if (!json.canonical)
    result.notCanonical =
        "its JSON is not in the canonical form (sorted members, no whitespace, one encoding)";
  else if (!payloadCanonical || !sigsCanonical)
    result.notCanonical = "its base64 is not in the one standard encoding";
  return result;
}

}  // namespace qkg::keycheck
