// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "dsse.h"

#include <gtest/gtest.h>

namespace qkg::keycheck {
namespace {

// Holds the envelope code to fixed texts: the bytes that get signed, the base64 reader, and the
// JSON record in both directions. Sample() builds the envelope the writing and non-canonical tests
// start from; EnvelopeText turns it into text, and ParseEnvelope reads that text or a spoiled
// variant of it. Two grades of failure are kept apart: input that is no envelope leaves ok false
// with an error, while a readable envelope in another form stays ok and only loses canonical.
TEST(Dsse, PreAuthenticationEncodingCountsBytes) {
  // The protocol's own worked example.
  EXPECT_EQ(Pae("http://example.com/HelloWorld", "hello world"),
            "DSSEv1 29 http://example.com/HelloWorld 11 hello world");
  // An empty type still has its separators: the space after the first 0 and the one before the
  // second 0 stand side by side, and the text ends with the space before the empty payload.
  EXPECT_EQ(Pae("", ""), "DSSEv1 0  0 ");
  // One accented letter is two bytes in UTF-8, so the length is 2; a count of characters would
  // give 1.
  EXPECT_EQ(Pae(kInTotoPayloadType, "\xc3\xa9"), "DSSEv1 28 application/vnd.in-toto+json 2 \xc3\xa9");
}

TEST(Dsse, Base64IsReadStrictlyAndItsOneEncodingKnown) {
  struct Case {
    const char *text;
    bool ok, canonical;
    const char *bytes;
  };
  // Why YR== is readable but not canonical: Q is 010000 and R is 010001, and after Y (011000) only
  // the first two bits complete the byte 0x61, "a". The four bits left over are dropped, so a
  // nonzero one changes the text but not the bytes.
  const Case cases[] = {
      {"", true, true, ""},           {"YQ==", true, true, "a"},  {"YWI=", true, true, "ab"},
      {"YWJj", true, true, "abc"},    {"YR==", true, false, "a"},  // stray bits in the last character
      {"YQ", false, false, ""},       {"YQ=", false, false, ""},  {"Y===", false, false, ""},
      {"YQ==YQ==", false, false, ""}, {"Y-_a", false, false, ""},  // the URL-safe alphabet
      {"YW J", false, false, ""},
  };
  for (const Case &c : cases) {
    std::string bytes;
    bool canonical = false;
    EXPECT_EQ(FromBase64(c.text, &bytes, &canonical), c.ok) << c.text;
    // On a refusal the outputs are not compared, so the empty bytes in those rows are only
    // fillers.
    if (!c.ok) continue;
    EXPECT_EQ(bytes, c.bytes) << c.text;
    EXPECT_EQ(canonical, c.canonical) << c.text;
  }
}

// members holds only "packet" here, so the "keyid" and "sig" of the written entry can come only
// from the fields.
Envelope Sample() {
  Envelope e;
  e.payloadType = kInTotoPayloadType;
  e.payload = "{\"x\":1}";
  DsseSignature s;
  s.keyid = "k1";
  // The bytes are a DER SEQUENCE of 6 bytes with two INTEGERs of value 1; 8 bytes make 12 base64
  // characters, the last one padding.
  s.sig = std::string("\x30\x06\x02\x01\x01\x02\x01\x01", 8);
  s.members.Set("packet", JsonValue::Integer(0));
  e.signatures.push_back(s);
  return e;
}

TEST(Dsse, EnvelopeIsWrittenCanonicallyAndReadBack) {
  const std::string text = EnvelopeText(Sample());
  // The names come out sorted, so "packet" lands between "keyid" and "sig" although those two are
  // set from other fields.
  EXPECT_EQ(text,
            "{\"payload\":\"eyJ4IjoxfQ==\",\"payloadType\":\"application/vnd.in-toto+json\","
            "\"signatures\":[{\"keyid\":\"k1\",\"packet\":0,\"sig\":\"MAYCAQECAQE=\"}]}\n");
  const ParsedEnvelope back = ParseEnvelope(text);
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_TRUE(back.canonical);
  EXPECT_EQ(back.envelope.payload, "{\"x\":1}");
  ASSERT_EQ(back.envelope.signatures.size(), 1u);
  EXPECT_EQ(back.envelope.signatures[0].keyid, "k1");
  EXPECT_EQ(back.envelope.signatures[0].sig, Sample().signatures[0].sig);
  // After reading, members also holds "keyid" and "sig"; writing again must replace them rather
  // than add a second pair.
  EXPECT_EQ(EnvelopeText(back.envelope), text);
}

TEST(Dsse, EnvelopeThatIsNotCanonicalIsReadAndSaidSo) {
  const std::string text = EnvelopeText(Sample());
  struct Case {
    std::string text;
    const char *how;
  };
  // Taking the line end away and doubling it give different reasons: with two, the text still ends
  // with one, and the extra one counts against the JSON. In the last row the payload's final Q has
  // become R, which decodes to the same bytes but leaves a stray bit.
  const Case cases[] = {
      {text.substr(0, text.size() - 1), "it does not end with one line end"},
      {text + "\n", "its JSON is not in the canonical form"},
      {"{\"payloadType\":\"application/vnd.in-toto+json\",\"payload\":\"eyJ4IjoxfQ==\","
       "\"signatures\":[{\"keyid\":\"k1\",\"packet\":0,\"sig\":\"MAYCAQECAQE=\"}]}\n",
       "its JSON is not in the canonical form"},
      {"{\"payload\":\"eyJ4IjoxfR==\",\"payloadType\":\"application/vnd.in-toto+json\","
       "\"signatures\":[{\"keyid\":\"k1\",\"packet\":0,\"sig\":\"MAYCAQECAQE=\"}]}\n",
       "its base64 is not in the one standard encoding"},
  };
  for (const Case &c : cases) {
    const ParsedEnvelope parsed = ParseEnvelope(c.text);
    ASSERT_TRUE(parsed.ok) << c.text << parsed.error;
    EXPECT_FALSE(parsed.canonical) << c.text;
    EXPECT_NE(parsed.notCanonical.find(c.how), std::string::npos) << c.text << ": " << parsed.notCanonical;
  }
}

TEST(Dsse, WhatIsNoEnvelopeIsRefusedWithWhy) {
  struct Case {
    const char *text;
    const char *error;
  };
  // Each row breaks one rule and keeps the rest valid, so the error can be traced to that rule.
  // Empty strings serve as payload and sig because they are valid base64 of no bytes. Signatures
  // are counted from 1 in the messages.
  const Case cases[] = {
      {"not json", "is not JSON: not JSON at byte 0"},
      {"[]\n", "not a JSON object"},
      {"{\"payload\":\"\",\"signatures\":[{\"sig\":\"\"}]}\n", "has no string member \"payloadType\""},
      {"{\"payloadType\":\"t\",\"signatures\":[{\"sig\":\"\"}]}\n", "has no string member \"payload\""},
      {"{\"payload\":\"!!\",\"payloadType\":\"t\",\"signatures\":[{\"sig\":\"\"}]}\n",
       "its payload is not base64"},
      {"{\"payload\":\"\",\"payloadType\":\"t\",\"signatures\":[]}\n",
       "no array \"signatures\" with a signature"},
      {"{\"payload\":\"\",\"payloadType\":\"t\",\"signatures\":[1]}\n", "signature 1 is not a JSON object"},
      {"{\"payload\":\"\",\"payloadType\":\"t\",\"signatures\":[{\"keyid\":\"k\"}]}\n",
       "signature 1 has no string member \"sig\""},
      {"{\"payload\":\"\",\"payloadType\":\"t\",\"signatures\":[{\"keyid\":2,\"sig\":\"\"}]}\n",
       "signature 1 has no string member \"keyid\""},
      {"{\"payload\":\"\",\"payloadType\":\"t\",\"signatures\":[{\"sig\":\"@@@@\"}]}\n",
       "signature 1 is not base64"},
  };
  for (const Case &c : cases) {
    const ParsedEnvelope parsed = ParseEnvelope(c.text);
    EXPECT_FALSE(parsed.ok) << c.text;
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << c.text << ": " << parsed.error;
  }
}

}  // namespace
}  // namespace qkg::keycheck
