// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// A DSSE envelope (Dead Simple Signing Envelope, v1): its pre-authentication
// encoding, the bytes every signature is made over, and the JSON envelope in
// the canonical form, followed by one line end, as a record file holds it.
#include <string>
#include <vector>

#include "canonical_json.h"

namespace qkg::keycheck {

/// The payload type of an in-toto Statement.
inline constexpr const char kInTotoPayloadType[] = "application/vnd.in-toto+json";

/// PAE(type, payload) = "DSSEv1" SP LEN(type) SP type SP LEN(payload) SP
/// payload, LEN the decimal byte count.
std::string Pae(const std::string &payloadType, const std::string &payload);

struct DsseSignature {
  std::string keyid;
  std::string sig;    ///< the signature's bytes (base64 in the envelope)
  JsonValue members;  ///< the whole entry as it stands, "keyid" and "sig" included
};

struct Envelope {
  std::string payloadType;
  std::string payload;  ///< bytes (base64 in the envelope)
  std::vector<DsseSignature> signatures;
};

/// The record file's bytes: the envelope in canonical JSON and "\n". Each
/// signature entry is its members with "keyid" and "sig" set from the
/// entry's own fields.
std::string EnvelopeText(const Envelope &envelope);

struct ParsedEnvelope {
  bool ok = false;
  std::string error;         ///< why it is no envelope, when not ok
  bool canonical = false;    ///< the bytes are exactly EnvelopeText of what was read
  std::string notCanonical;  ///< how they differ, when not canonical
  Envelope envelope;
};

/// Reads a record file: JSON with the string members "payload" and
/// "payloadType" and a non-empty array "signatures" of objects each with a
/// string "sig" (and, if present, a string "keyid"); payload and sig
/// standard base64. Other members are kept; the canonical form is checked.
ParsedEnvelope ParseEnvelope(const std::string &text);

/// Standard base64 with padding; and its strict reader: false on any other
/// character or a wrong length. *canonical: the text is the one encoding of
/// its bytes (no stray bits in the last character).
std::string Base64(const std::string &bytes);
bool FromBase64(const std::string &text, std::string *bytes, bool *canonical);

}  // namespace qkg::keycheck
