// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "attestation.h"

#include <functional>

#include <gtest/gtest.h>

#include "canonical_json.h"
#include "dsse.h"

namespace qkg::keycheck {
namespace {

// Checks which signed statements the record verifier refuses as malformed, and with what words.
// Statement builds a well-formed statement, one change at a time spoils it, and Record wraps its
// canonical JSON in an envelope that goes to VerifyRecord. Nothing stands in for the folder, so an
// error has to come from the statement itself. The unchanged statement goes through last, to show
// that the refusals come from the changes and not from the base they start from.
JsonValue Str(const char *s) { return JsonValue::String(s); }

// A statement with every member the verifier reads, of a single packet.
JsonValue Statement() {
  // Set takes its value by copy, so each inner object is filled in before it is placed in the one
  // around it; a later change to digest would not reach subject.
  JsonValue digest = JsonValue::Object();
  digest.Set("sha256", Str("0000000000000000000000000000000000000000000000000000000000000000"));
  JsonValue subject = JsonValue::Object();
  subject.Set("name", Str("publicKey.pem"));
  subject.Set("digest", digest);
  JsonValue bases = JsonValue::Object();
  bases.Set("private_key", Str("privateKey.pem"));
  bases.Set("public_key", Str("publicKey.pem"));
  bases.Set("public_key_hash", Str("publicKeyhash.bin"));
  JsonValue set = JsonValue::Object();
  set.Set("layout", Str("single"));
  // The count must go with the layout: one of the cases below keeps single, sets 8 here and is
  // refused.
  set.Set("packet_count", JsonValue::Integer(1));
  set.Set("curve", Str("prime256v1"));
  set.Set("base_paths", bases);
  JsonValue value = JsonValue::Object();
  value.Set("hex", Str("1111111111111111111111111111111111111111111111111111111111111111"));
  JsonValue signer = JsonValue::Object();
  // Packets count from 0, so 0 is the one index a set of one packet has; the last case below uses
  // 1 and is refused.
  signer.Set("packet", JsonValue::Integer(0));
  signer.Set("public_key", Str("publicKey.pem"));
  signer.Set("keyid", Str("k"));
  signer.Set("signature_algorithm", Str("ecdsa-sha256"));
  JsonValue predicate = JsonValue::Object();
  predicate.Set("set", set);
  predicate.Set("value", value);
  predicate.Set("signers", JsonValue::Array({signer}));
  JsonValue statement = JsonValue::Object();
  statement.Set("_type", Str(kStatementType));
  statement.Set("predicateType", Str(kCeremonyPredicateType));
  statement.Set("subject", JsonValue::Array({subject}));
  statement.Set("predicate", predicate);
  return statement;
}

// Puts payload into an envelope with one signature. The keyid is the one the signer in Statement
// carries, while the signature text is a mere filler, so no test here can expect it to verify.
std::string Record(const std::string &payload) {
  Envelope e;
  e.payloadType = kInTotoPayloadType;
  e.payload = payload;
  DsseSignature s;
  s.keyid = "k";
  s.sig = "x";
  e.signatures.push_back(s);
  return EnvelopeText(e);
}

// Nothing is in the folder: the statement is read before any file.
SetFile Nothing(const QString &) { return SetFile(); }

// Each case makes one change to a good statement and names the exact error due, so a check that
// reports another member, or none, fails the test.
TEST(Attestation, StatementsThatAreNoCeremonyRecordAreRefusedNamingTheMember) {
  using Change = std::function<void(JsonValue &)>;
  // These helpers return references into the statement they are given, so a change made through
  // them edits that statement in place. They dereference Find without a test, which holds because
  // Statement sets each of these members.
  const auto predicate = [](JsonValue &s) -> JsonValue & { return *s.Find("predicate"); };
  const auto set = [=](JsonValue &s) -> JsonValue & { return *predicate(s).Find("set"); };
  const auto subject = [](JsonValue &s) -> JsonValue & { return s.Find("subject")->items()[0]; };
  const struct {
    // Edits the statement passed in; the lambdas that capture by reference use the helpers above,
    // which live until the test ends.
    Change change;
    // The text after the prefix "is not a ceremony record: ", which the loop puts in front of it.
    const char *error;
  } cases[] = {
      {[](JsonValue &s) { s.Set("_type", Str("https://in-toto.io/Statement/v0.1")); },
       "the statement's _type is not https://in-toto.io/Statement/v1"},
      {[](JsonValue &s) { s.Set("predicateType", Str("https://slsa.dev/provenance/v1")); },
       "its predicateType is not urn:orvantic:quorix-keycheck:ceremony-record:v1"},
      {[](JsonValue &s) { s.Set("subject", JsonValue::Object()); },
       "the statement's subject is missing or not an array"},
      {[&](JsonValue &s) { subject(s).Set("name", Str("../elsewhere.pem")); },
       "subject 1: its name is not a name inside the folder"},
      {[&](JsonValue &s) { subject(s).Set("name", Str("/etc/passwd")); },
       "subject 1: its name is not a name inside the folder"},
      {[&](JsonValue &s) { subject(s).Set("name", Str("a//b")); },
       "subject 1: its name is not a name inside the folder"},
      {[&](JsonValue &s) { s.Find("subject")->items().push_back(subject(s)); },
       "subject 2: names a file an earlier subject names"},
      {[&](JsonValue &s) { subject(s).Find("digest")->Set("sha256", Str("ABCD")); },
       "subject 1: digest.sha256 is not 64 lower-case hex digits"},
      {[&](JsonValue &s) { set(s).Set("layout", Str("tree")); },
       "predicate.set.layout is neither single nor numbered"},
      {[&](JsonValue &s) { set(s).Set("packet_count", JsonValue::Integer(8)); },
       "predicate.set.packet_count is not a packet count of a single set"},
      {[&](JsonValue &s) { set(s).Set("packet_count", Str("1")); },
       "predicate.set.packet_count is missing or not an integer"},
      {[&](JsonValue &s) { set(s).Set("curve", Str("secp256k1")); },
       "predicate.set.curve is none of the four curves"},
      {[&](JsonValue &s) { set(s).Find("base_paths")->Set("public_key", Str("../publicKey.pem")); },
       "predicate.set.base_paths.public_key is not a name inside the folder"},
      {[&](JsonValue &s) { predicate(s).Set("value", JsonValue::Null()); },
       "predicate.value is missing or not an object"},
      {[&](JsonValue &s) {
         // Works on a copy of the one signer and puts it back as a new array, so its other members
         // stay as they were and packet 1 is the only thing wrong.
         JsonValue signer = predicate(s).Find("signers")->items()[0];
         signer.Set("packet", JsonValue::Integer(1));
         predicate(s).Set("signers", JsonValue::Array({signer}));
       },
       "predicate.signers[0].packet is no packet of the set"},
  };
  for (const auto &c : cases) {
    // A new statement for each case, so that no change carries over into the next one.
    JsonValue statement = Statement();
    c.change(statement);
    const RecordVerification v = VerifyRecord(Record(CanonicalJson(statement)), "r", "out", Nothing);
    EXPECT_TRUE(v.malformed) << c.error;
    EXPECT_EQ(v.error, std::string("is not a ceremony record: ") + c.error);
  }
  // Unchanged, it is read as a record, and the empty folder is its findings.
  const RecordVerification v = VerifyRecord(Record(CanonicalJson(Statement())), "r", "out", Nothing);
  EXPECT_FALSE(v.malformed) << v.error;
  EXPECT_FALSE(v.findings.empty());
}

}  // namespace
}  // namespace qkg::keycheck
