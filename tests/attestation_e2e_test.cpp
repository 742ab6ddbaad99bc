// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
// The ceremony record of quorix-keycheck on real sets made by the built
// generator: written after a clean check, read back with Qt's own JSON
// reader, each signature verified with the openssl command line over the
// pre-authentication bytes built here, and each kind of change to the set or
// to the record found and named by --verify-attestation.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/bn.h>
#include <openssl/core_names.h>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

using test::kKnownCurves;
using test::KnownCurve;

// Runs the generator and quorix-keycheck as child processes and judges them by exit status, output
// and the files they leave. A Ceremony makes a fresh set and its password file, Attest writes the
// record next to the set, and Verify checks it without a password. The tamper cases work on copies
// of one attested set, so a change in one case can't reach the next. kPasswords[i] opens the key
// of packet i and stands on line i + 1 of the password file, so the order counts.
const std::vector<std::string> kPasswords = {"pass-zero", "pass-one",  "pass-two", "pass-three",
                                             "pass-four", "pass-five", "pass-six", "pass-seven"};

// The tests pass relative names and run in the ceremony's folder, because the messages they
// compare repeat those names; an absolute temporary path would not match.
test::RunResult Keycheck(const std::vector<std::string> &args, const std::string &cwd) {
  test::RunOptions options;
  options.cwd = cwd;
  return test::RunBinary(QKG_KEYCHECK_BINARY, args, options);
}

std::string Index(int i) { return "0" + std::to_string(i); }

// rawSize counts both halves of the public point, so 64 means two 32-byte coordinates; above that
// the signatures use SHA-384 instead of SHA-256.
bool Wide(const KnownCurve &curve) { return curve.rawSize > 64; }

// A folder with the set "out" (packets: 1 single, 8, or -1 for a numbered
// set of one) and the owner-only file "passwords".
struct Ceremony {
  test::TempDir dir;
  int packets = 1;
  bool numbered = false;

  // kind 1 makes one packet without -n, 8 makes eight with -n 8, and -1 makes one with -n 1, which
  // gives numbered names and a table hash although there is a single key. A failed run is reported
  // with EXPECT because ASSERT can't be used in a constructor. The methods below look in "out", so
  // they don't find a set made under another name.
  Ceremony(const KnownCurve &curve, int kind, const std::string &name = "out") {
    packets = kind == 8 ? 8 : 1;
    numbered = kind != 1;
    std::vector<std::string> args = {"-abs", dir / name, "-ecc", std::to_string(curve.selector), "-pwd"};
    args.insert(args.end(), kPasswords.begin(), kPasswords.begin() + packets);
    if (numbered) args.insert(args.end(), {"-n", std::to_string(packets)});
    const test::RunResult run = test::RunKeygen(args);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    std::string text;
    for (int i = 0; i < packets; ++i) text += kPasswords[static_cast<size_t>(i)] + "\n";
    test::WriteFile(dir / "passwords", text);
    chmod((dir / "passwords").c_str(), 0600);
  }
  std::string operator/(const std::string &name) const { return dir / name; }
  // The set's file names, in the record's order.
  std::vector<std::string> Files() const {
    // Three files for each packet, then the table hash in a numbered set: 25 names for eight
    // packets, 4 for kind -1, 3 for kind 1. The record's subjects are compared by position, so the
    // order matters. The unnumbered hash file is spelled with a small h.
    std::vector<std::string> files;
    for (int i = 0; i < packets; ++i) {
      const std::string n = numbered ? Index(i) : "";
      files.insert(files.end(), {"privateKey" + n + ".pem", "publicKey" + n + ".pem",
                                 numbered ? "publicKeyHash" + n + ".bin" : "publicKeyhash.bin"});
    }
    if (numbered) files.push_back("publicKeysHashHashes.bin");
    return files;
  }
  std::string PublicKey(int i) const { return dir / ("out/publicKey" + (numbered ? Index(i) : "") + ".pem"); }
  std::string Value() const {
    return test::Hex(
        test::ReadFile(dir / (numbered ? "out/publicKeysHashHashes.bin" : "out/publicKeyhash.bin")));
  }
  test::RunResult Attest(const std::vector<std::string> &extra = {}) const {
    std::vector<std::string> args = {"-p", "passwords", "--attest", "out.record"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("out");
    return Keycheck(args, dir.path());
  }
  test::RunResult Verify(const std::string &record = "out.record", const std::string &folder = "out") const {
    return Keycheck({"--verify-attestation", record, folder}, dir.path());
  }
};

QJsonObject Object(const std::string &json) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
  return doc.object();
}

std::string Base64Decoded(const QJsonValue &v) {
  return QByteArray::fromBase64(v.toString().toLatin1()).toStdString();
}
std::string Base64Of(const std::string &bytes) {
  return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// The record's payload, decoded here.
std::string Payload(const std::string &record) { return Base64Decoded(Object(record)["payload"]); }

// The lengths count bytes and are signed with the rest, so the border between type and body can't
// be shifted. For application/vnd.in-toto+json the text begins with "DSSEv1 28 ", followed by the
// type, the payload's length and the payload.
std::string Pae(const std::string &type, const std::string &body) {
  return "DSSEv1 " + std::to_string(type.size()) + " " + type + " " + std::to_string(body.size()) + " " +
         body;
}

// openssl's verdict on signature over message with the public key file.
std::string OpensslVerify(const test::TempDir &dir, const std::string &publicKey, const std::string &message,
                          const std::string &signature, bool wide) {
  // Both files are overwritten on each call, so calls that share a folder must not run side by
  // side. Output and errors come back as one text, which the callers compare with the whole line
  // "Verified OK"; a stray warning would fail that too.
  test::WriteFile(dir / "message.bin", message);
  test::WriteFile(dir / "sig.der", signature);
  const test::RunResult run =
      test::RunBinary("/usr/bin/openssl", {"dgst", wide ? "-sha384" : "-sha256", "-verify", publicKey,
                                           "-signature", dir / "sig.der", dir / "message.bin"});
  return run.out + run.err;
}

// The private scalar of a key file, at the curve's size.
std::string PrivateScalar(const std::string &path, const std::string &password, size_t size) {
  // Empty when the key doesn't load or gives no private value, so the caller must check the size.
  // BN_bn2binpad fills up with zeros on the left; a scalar with a zero top byte would otherwise
  // come out shorter than the size asked for. OpenSSL allocates priv for the caller, hence the
  // BN_clear_free, which also wipes it.
  const qkg::PkeyPtr key = test::LoadEncryptedPrivateKey(path, password);
  BIGNUM *priv = nullptr;
  if (!key || EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &priv) != 1) return {};
  std::string bytes(size, '\0');
  BN_bn2binpad(priv, reinterpret_cast<unsigned char *>(&bytes[0]), static_cast<int>(size));
  BN_clear_free(priv);
  return bytes;
}

std::string VerifiedLine(int signatures, int files, const std::string &value) {
  return "out.record: verified: " + std::to_string(signatures) +
         (signatures == 1 ? " signature" : " signatures") + " of the set's own keys, " +
         std::to_string(files) + " files as recorded, value " + value + "\n";
}

// The man page's shell lines that verify one signature with openssl alone,
// as a shell reads them.
std::string ManPageRecipe() {
  const std::string page = test::ReadFile(QKG_SOURCE_DIR "/docs/quorix-keycheck.1");
  const size_t mark = page.find(".\\\" record check: one signature verified with openssl alone");
  EXPECT_NE(mark, std::string::npos);
  const size_t start = page.find(".EX\n", mark) + 4, end = page.find(".EE\n", mark);
  std::string recipe = page.substr(start, end - start);
  // The order matters: \e stands for a plain backslash, and if it went first, that backslash could
  // form a new escape with what follows. \e- would become \- and then -, and the backslash would
  // be lost.
  for (const auto &[from, to] :
       std::vector<std::pair<std::string, std::string>>{{"\\-", "-"}, {"\\(aq", "'"}, {"\\e", "\\"}}) {
    // Going on behind the replacement keeps a backslash just produced from being read again: \ee
    // gives \e, which must stay.
    for (size_t at = recipe.find(from); at != std::string::npos; at = recipe.find(from, at + to.size()))
      recipe.replace(at, from.size(), to);
  }
  return recipe;
}

// Follows a record from writing to checking: the end of the output, the absence of secrets, the
// statement against the files on disk, the signatures under openssl, then --verify-attestation
// and, for sets of eight, the man page's recipe. A single set and a set of eight on each curve
// cover both layouts.
TEST(CeremonyRecord, RecordsOnEveryCurveVerifyAndEachSignatureVerifiesWithOpensslAlone) {
  for (const KnownCurve &curve : kKnownCurves) {
    for (int kind : {1, 8}) {
      const Ceremony c(curve, kind);
      SCOPED_TRACE(std::string(curve.name) + " " + std::to_string(kind));
      const test::RunResult attest = c.Attest({"--operator", "Ann Example", "--operator", "Bo"});
      ASSERT_EQ(attest.exitCode, 0) << attest.err;
      EXPECT_EQ(attest.err, "");
      const std::string tail = "\n" + c.Value() + "\nrecord: out.record, signed by " +
                               std::to_string(c.packets) + (c.packets == 1 ? " key" : " keys") +
                               " of the set\n";
      // std::min keeps the start at 0 when the output is shorter than tail; the bare subtraction
      // would wrap around and substr would throw.
      EXPECT_EQ(attest.out.substr(attest.out.size() - std::min(attest.out.size(), tail.size())), tail);
      EXPECT_EQ(test::Mode(c / "out.record"), 0644);

      const std::string record = test::ReadFile(c / "out.record");
      // Inside the record the payload is base64, where a plain search would miss a password, so
      // both texts are searched.
      const std::string payload = Payload(record);
      // No password and no private byte, in the record or in its payload.
      for (int i = 0; i < c.packets; ++i) {
        const std::string &password = kPasswords[static_cast<size_t>(i)];
        EXPECT_EQ(record.find(password), std::string::npos) << password;
        EXPECT_EQ(payload.find(password), std::string::npos) << password;
        const std::string prv = c / ("out/privateKey" + (c.numbered ? Index(i) : "") + ".pem");
        const std::string scalar = PrivateScalar(prv, password, curve.rawSize / 2);
        // An empty scalar would be found at position 0 of any text and look like a leak, so a key
        // that failed to load stops the test here.
        ASSERT_EQ(scalar.size(), curve.rawSize / 2);
        for (const std::string &form : {scalar, test::Hex(scalar), Base64Of(scalar)}) {
          EXPECT_EQ(record.find(form), std::string::npos);
          EXPECT_EQ(payload.find(form), std::string::npos);
        }
      }

      const QJsonObject envelope = Object(record);
      EXPECT_EQ(envelope["payloadType"].toString(), "application/vnd.in-toto+json");
      const QJsonObject statement = Object(payload);
      EXPECT_EQ(statement["_type"].toString(), "https://in-toto.io/Statement/v1");
      const QJsonArray subjects = statement["subject"].toArray();
      const std::vector<std::string> files = c.Files();
      ASSERT_EQ(subjects.size(), static_cast<qsizetype>(files.size()));
      for (size_t i = 0; i < files.size(); ++i) {
        const QJsonObject s = subjects[static_cast<qsizetype>(i)].toObject();
        EXPECT_EQ(s["name"].toString().toStdString(), files[i]);
        EXPECT_EQ(s["digest"].toObject()["sha256"].toString().toStdString(),
                  test::Hex(test::Sha256(test::ReadFile(c / ("out/" + files[i])))));
      }
      const QJsonObject predicate = statement["predicate"].toObject();
      EXPECT_EQ(predicate["value"].toObject()["hex"].toString().toStdString(), c.Value());
      EXPECT_EQ(predicate["set"].toObject()["curve"].toString(), curve.name);
      EXPECT_EQ(predicate["ceremony"].toObject()["operators"].toArray(), QJsonArray({"Ann Example", "Bo"}));

      const std::string pae = Pae("application/vnd.in-toto+json", payload);
      const QJsonArray signatures = envelope["signatures"].toArray();
      ASSERT_EQ(signatures.size(), c.packets);
      for (int i = 0; i < c.packets; ++i) {
        const QJsonObject s = signatures[i].toObject();
        // The default of -1 keeps a missing member from passing as packet 0.
        EXPECT_EQ(s["packet"].toInt(-1), i);
        EXPECT_EQ(s["keyid"].toString().toStdString(),
                  test::Hex(test::Sha256(test::RawXY(test::LoadPublicKey(c.PublicKey(i)).get()))));
        EXPECT_EQ(s["signature_algorithm"].toString(), Wide(curve) ? "ecdsa-sha384" : "ecdsa-sha256");
        EXPECT_EQ(OpensslVerify(c.dir, c.PublicKey(i), pae, Base64Decoded(s["sig"]), Wide(curve)),
                  "Verified OK\n")
            << "packet " << i;
        // The same signature over other bytes does not verify.
        EXPECT_NE(OpensslVerify(c.dir, c.PublicKey(i), pae + " ", Base64Decoded(s["sig"]), Wide(curve)),
                  "Verified OK\n");
      }

      const test::RunResult verify = c.Verify();
      EXPECT_EQ(verify.exitCode, 0) << verify.err;
      EXPECT_EQ(verify.err, "");
      EXPECT_EQ(verify.out, VerifiedLine(c.packets, static_cast<int>(files.size()), c.Value()));

      if (kind == 8) {
        // The man page's lines, as printed (with -sha384 on the 384-bit curves).
        std::string recipe = ManPageRecipe();
        if (Wide(curve)) recipe.replace(recipe.find("-sha256 -verify"), 7, "-sha384");
        test::WriteFile(c / "recipe.sh", recipe);
        test::RunOptions options;
        options.cwd = c.dir.path();
        // With -e and pipefail a failing command, even in the middle of a pipe, shows in the
        // shell's exit status.
        const test::RunResult shell =
            test::RunBinary("/bin/bash", {"-e", "-o", "pipefail", "recipe.sh"}, options);
        EXPECT_EQ(shell.exitCode, 0) << shell.err;
        EXPECT_EQ(shell.out, "application/vnd.in-toto+json\nVerified OK\n") << shell.err;
      }
    }
  }
}

// A copy of a ceremony's folder changed, and what --verify-attestation says.
struct Tamper {
  std::string name;
  std::function<void(const Ceremony &)> change;
  std::vector<std::string> findings;  // each a line of standard error, in order
};

// The mode is opened to the owner for the write and then put back, so that a read-only file can be
// changed and its mode doesn't become a second difference.
void Rewrite(const std::string &path, const std::function<std::string(std::string)> &change) {
  const int mode = test::Mode(path);
  chmod(path.c_str(), 0600);
  test::WriteFile(path, change(test::ReadFile(path)));
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

// The record with its statement changed by change, re-encoded as it was.
void RewritePayload(const Ceremony &c, const std::function<std::string(std::string)> &change) {
  // Relies on the payload giving, when encoded again, the very base64 text that stands in the
  // record; otherwise find would return npos and replace would throw. The signatures are left as
  // they were, so they no longer fit the statement.
  Rewrite(c / "out.record", [&](std::string record) {
    const std::string payload = Payload(record);
    const std::string before = Base64Of(payload), after = Base64Of(change(payload));
    record.replace(record.find(before), before.size(), after);
    return record;
  });
}

std::string Keyid(const Ceremony &c, int i) {
  return test::Hex(test::Sha256(test::RawXY(test::LoadPublicKey(c.PublicKey(i)).get())));
}

// This prefix is 17 characters long, and the public key cases below skip exactly that many to cut
// the file name out of a finding: "quorix-keycheck: out/publicKey03.pem: differs" gives
// "out/publicKey03.pem". If the prefix changes, that number must follow.
std::string Finding(const std::string &text) { return "quorix-keycheck: " + text; }

// Each kind of set is made and attested once; each case then changes a copy of it and states its
// findings in full. Nothing is attested again after the change, so what --verify-attestation
// reports comes from the change alone.
TEST(CeremonyRecord, EachChangeToTheSetOrTheRecordIsFoundAndNamed) {
  const KnownCurve &curve = kKnownCurves[0];
  for (int kind : {8, -1, 1}) {
    const Ceremony made(curve, kind);
    ASSERT_EQ(made.Attest().exitCode, 0);
    // A damaged file gives one finding on its digest, and a damaged public key a second one on its
    // signature. Private keys give only the first, as no password is passed to open them. The test
    // for .pem keeps the publicKeyHash files, whose names begin alike, out of the second group.
    std::vector<Tamper> cases;
    // One byte changed in any file of the set.
    for (const std::string &file : made.Files())
      cases.push_back({"byte of " + file,
                       [file](const Ceremony &c) {
                         Rewrite(c / ("out/" + file), [](std::string s) {
                           s[s.size() / 2] = static_cast<char>(s[s.size() / 2] ^ 0x01);
                           return s;
                         });
                       },
                       {Finding("out/" + file + ": differs from the record: its SHA-256 is ")}});
    // A public key changed cannot verify its packet's signature either.
    for (Tamper &t : cases)
      if (t.name.find("byte of publicKey") == 0 && t.name.find(".pem") != std::string::npos)
        t.findings.push_back(
            Finding(t.findings[0].substr(17, t.findings[0].find(':', 17) - 17) + ": signature "));
    if (kind == 8) {
      cases.push_back({"a file removed",
                       [](const Ceremony &c) { unlink((c / "out/publicKeyHash05.bin").c_str()); },
                       {Finding("out/publicKeyHash05.bin: is in the record, but missing\n")}});
      std::vector<std::string> bad;
      // Signatures are counted from 1 and packets from 0, so i = 3 gives "signature 4 (packet 03".
      // The key is shown by the first 16 hex digits of its id, taken from made, the set that each
      // case starts from.
      for (int i = 0; i < 8; ++i)
        bad.push_back(Finding("out.record: signature " + std::to_string(i + 1) + " (packet " + Index(i) +
                              ", key " + Keyid(made, i).substr(0, 16) +
                              ") does not verify against out/publicKey" + Index(i) + ".pem\n"));
      cases.push_back({"one byte of the payload",
                       [](const Ceremony &c) {
                         RewritePayload(c, [](std::string p) {
                           // The 8 skips the characters of "time":" and lands on the first digit
                           // of the year. Putting one digit for another keeps the length and the
                           // canonical form, so the only findings are the signatures, and all
                           // eight fail because each covers the whole payload.
                           const size_t at = p.find("\"time\":\"") + 8;
                           p[at] = p[at] == '2' ? '3' : '2';
                           return p;
                         });
                       },
                       bad});
      cases.push_back({"one byte of a signature",
                       [](const Ceremony &c) {
                         Rewrite(c / "out.record", [](std::string record) {
                           const QJsonArray sigs = Object(record)["signatures"].toArray();
                           const std::string before = sigs[3].toObject()["sig"].toString().toStdString();
                           std::string der =
                               QByteArray::fromBase64(QByteArray::fromStdString(before)).toStdString();
                           // The last byte belongs to the number s, which ends the DER signature.
                           // Flipping its lowest bit leaves the structure whole, so the signature
                           // can still be read but fails, and only packet 03 is named.
                           der.back() = static_cast<char>(der.back() ^ 0x01);
                           record.replace(record.find(before), before.size(), Base64Of(der));
                           return record;
                         });
                       },
                       {bad[3]}});
      cases.push_back({"a record that is not canonical",
                       [](const Ceremony &c) {
                         Rewrite(c / "out.record", [](const std::string &record) {
                           return QJsonDocument(Object(record)).toJson(QJsonDocument::Indented).toStdString();
                         });
                       },
                       {Finding("out.record: is not canonical: its JSON is not in the canonical form (sorted "
                                "members, no whitespace, one encoding)\n")}});
    }
    if (kind == -1) {
      cases.push_back(
          {"a file added",
           [](const Ceremony &c) {
             test::WriteFile(c / "out/publicKey03.pem", test::ReadFile(c / "out/publicKey00.pem"));
           },
           {Finding("out/publicKey03.pem: is a file of the set that the record does not hold: a file "
                    "added\n")}});
    }
    cases.push_back({"a record moved to another set",
                     [curve, kind](const Ceremony &c) {
                       // The curve and kind are the same, so file names and count agree and only
                       // the keys differ. One finding is expected for the whole set, not one for
                       // each file.
                       const Ceremony other(curve, kind);
                       fs::remove_all(c / "out");
                       fs::copy(other / "out", c / "out");
                     },
                     {Finding("out.record: is the record of another set: it records the value ")}});

    for (const Tamper &t : cases) {
      SCOPED_TRACE(std::to_string(kind) + ": " + t.name);
      const Ceremony c(curve, kind);
      // The new set supplies only the folder and the layout fields. Its files must go first,
      // because fs::copy without options fails on files that exist already.
      fs::remove_all(c / "out");
      fs::copy(made / "out", c / "out");
      fs::copy_file(made / "out.record", c / "out.record");
      t.change(c);
      const test::RunResult run = c.Verify();
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.exitCode, 1) << run.err;
      size_t at = 0;
      for (const std::string &f : t.findings) {
        // Searching on from the end of the last match checks the order of the findings as well as
        // their presence.
        const size_t found = run.err.find(f, at);
        EXPECT_NE(found, std::string::npos) << f << "\nin:\n" << run.err;
        if (found != std::string::npos) at = found + f.size();
      }
      // Nothing else, and the count.
      const size_t n = static_cast<size_t>(std::count(run.err.begin(), run.err.end(), '\n')) - 1;
      EXPECT_EQ(n, t.findings.size()) << run.err;
      EXPECT_NE(run.err.find(Finding(std::to_string(n) + (n == 1 ? " finding" : " findings") +
                                     "; the record does not hold for out\n")),
                std::string::npos)
          << run.err;
    }
  }
}

// Attests one set twice with different operators. What may differ is checked and taken out, and
// the rest is then compared as a whole, so a new member that varies between runs would be noticed
// too.
TEST(CeremonyRecord, TwoRecordsOfOneSetDifferOnlyInTimeHostOperatorsAndSignatures) {
  const Ceremony c(kKnownCurves[3], 8);
  ASSERT_EQ(c.Attest({"--operator", "Ann"}).exitCode, 0);
  fs::rename(c / "out.record", c / "first.record");
  ASSERT_EQ(c.Attest({"--operator", "Bo", "--operator", "Cy"}).exitCode, 0);
  const std::string first = test::ReadFile(c / "first.record"), second = test::ReadFile(c / "out.record");
  QJsonObject a = Object(Payload(first)), b = Object(Payload(second));
  EXPECT_EQ(a["subject"], b["subject"]);
  QJsonObject pa = a["predicate"].toObject(), pb = b["predicate"].toObject();
  EXPECT_EQ(pa.keys(), pb.keys());
  for (const QString &member : pa.keys()) {
    if (member == "ceremony" || member == "check") continue;
    EXPECT_EQ(pa[member], pb[member]) << member.toStdString();
  }
  const QJsonObject ca = pa["ceremony"].toObject(), cb = pb["ceremony"].toObject();
  EXPECT_EQ(ca.keys(), QStringList({"host", "operators", "time"}));
  EXPECT_EQ(ca["host"], cb["host"]);
  for (const QJsonObject &ceremony : {ca, cb}) {
    const std::string time = ceremony["time"].toString().toStdString();
    EXPECT_EQ(time.size(), 20u) << time;  // "2027-01-03T19:38:09Z", UTC
    EXPECT_EQ(time.find('T'), 10u) << time;
    EXPECT_EQ(time.back(), 'Z') << time;
  }
  EXPECT_EQ(cb["operators"].toArray(), QJsonArray({"Bo", "Cy"}));
  QJsonObject ka = pa["check"].toObject(), kb = pb["check"].toObject();
  EXPECT_EQ(ka["command_line"].toArray(), QJsonArray({"quorix-keycheck", "-p", "passwords", "--attest",
                                                      "out.record", "--operator", "Ann", "out"}));
  EXPECT_EQ(kb["command_line"].toArray(),
            QJsonArray({"quorix-keycheck", "-p", "passwords", "--attest", "out.record", "--operator", "Bo",
                        "--operator", "Cy", "out"}));
  // The operators are named in the command line, so it is removed before the rest of check is
  // compared.
  ka.remove("command_line");
  kb.remove("command_line");
  EXPECT_EQ(ka, kb);
  a.remove("predicate");
  b.remove("predicate");
  EXPECT_EQ(a, b);
  const QJsonArray sa = Object(first)["signatures"].toArray(), sb = Object(second)["signatures"].toArray();
  ASSERT_EQ(sa.size(), sb.size());
  for (qsizetype i = 0; i < sa.size(); ++i) {
    QJsonObject x = sa[i].toObject(), y = sb[i].toObject();
    // The signed payloads differ, so the signatures must; once sig is removed, what remains of
    // each entry must be the same.
    EXPECT_NE(x["sig"], y["sig"]);
    x.remove("sig");
    y.remove("sig");
    EXPECT_EQ(x, y);
  }
  // Both hold.
  EXPECT_EQ(c.Verify("first.record").exitCode, 0);
  EXPECT_EQ(c.Verify().exitCode, 0);
}

// Runs the commands in a shell by the bare program name, with the folder of the built binary first
// in PATH. The && chain stops at its first failure, but the check after the semicolon runs in any
// case and echo shows its status. That last check, with a byte appended to one key, prints nothing
// on standard output, so a single verified line is expected before "exit 1". The 25 files are 8
// times 3 and the table hash.
TEST(CeremonyRecord, TheIssuedCommandsWorkAsPrinted) {
  const Ceremony c(kKnownCurves[1], 8);
  test::RunOptions options;
  options.cwd = c.dir.path();
  const test::RunResult run = test::RunBinary(
      "/bin/bash",
      {"-c",
       "quorix-keycheck -p passwords --attest out.record out >/dev/null && "
       "quorix-keycheck --verify-attestation out.record out && "
       "chmod u+w out/publicKey03.pem && printf x >> out/publicKey03.pem; "
       "quorix-keycheck --verify-attestation out.record out; echo \"exit $?\""},
      [&] {
        test::RunOptions o = options;
        o.env["PATH"] = fs::path(QKG_KEYCHECK_BINARY).parent_path().string() + ":/usr/bin:/bin";
        return o;
      }());
  EXPECT_EQ(run.out, VerifiedLine(8, 25, c.Value()) + "exit 1\n");
  EXPECT_NE(run.err.find(Finding("out/publicKey03.pem: differs from the record")), std::string::npos)
      << run.err;
}

TEST(CeremonyRecord, ReadoutCheckedIsRecorded) {
  const Ceremony c(kKnownCurves[0], 1);
  ASSERT_EQ(c.Attest({"--expect", c.Value()}).exitCode, 0);
  const QJsonObject readout = Object(Payload(test::ReadFile(c / "out.record")))["predicate"]
                                  .toObject()["check"]
                                  .toObject()["readout"]
                                  .toObject();
  EXPECT_EQ(readout["hex"].toString().toStdString(), c.Value());
  EXPECT_EQ(readout["question"].toString(), "equal");
  EXPECT_EQ(readout["verdict"].toString(), "equal");
  EXPECT_EQ(readout["holds"].toBool(false), true);
  EXPECT_EQ(c.Verify().exitCode, 0);
}

TEST(CeremonyRecord, NoRecordWithoutACleanCheckAndTheOldOneStays) {
  const Ceremony c(kKnownCurves[2], 8);
  test::WriteFile(c / "out.record", "old");
  test::WriteFile(c / "passwords",
                  "pass-zero\npass-one\nwrong\npass-three\npass-four\npass-five\npass-six\npass-seven\n");
  const test::RunResult run = c.Attest();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("out/privateKey02.pem: does not open with the password on line 3"),
            std::string::npos);
  EXPECT_EQ(
      run.err.substr(run.err.find("quorix-keycheck: 1 finding")),
      "quorix-keycheck: 1 finding; no value to program\nquorix-keycheck: out.record: no record written\n");
  EXPECT_EQ(test::ReadFile(c / "out.record"), "old");
}

// The public key is moved out of the folder that holds the other two files. Without a FOLDER the
// record can't name it, which counts as a finding and gives exit 1; with "." as the folder all
// three files lie below it and the record is written.
TEST(CeremonyRecord, ASetThatNoFolderHoldsIsNotRecorded) {
  const Ceremony c(kKnownCurves[0], 1);
  fs::create_directory(c / "pubs");
  fs::rename(c / "out/publicKey.pem", c / "pubs/publicKey.pem");
  const test::RunResult run =
      Keycheck({"-p", "passwords", "--attest", "out.record", "--private-key", "out/privateKey.pem",
                "--public-key", "pubs/publicKey.pem", "--public-key-hash", "out/publicKeyhash.bin"},
               c.dir.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            "quorix-keycheck: out.record: no record written: pubs/publicKey.pem is not in out/, so a "
            "record could not name it; give a FOLDER that holds every file of the set\n"
            "quorix-keycheck: 1 finding; no value to program\n");
  EXPECT_FALSE(test::Exists(c / "out.record"));
  // With a folder that holds them all, it is recorded and verifies.
  ASSERT_EQ(
      Keycheck({"-p", "passwords", "--attest", "out.record", "--private-key", "out/privateKey.pem",
                "--public-key", "pubs/publicKey.pem", "--public-key-hash", "out/publicKeyhash.bin", "."},
               c.dir.path())
          .exitCode,
      0);
  const test::RunResult verify = Keycheck({"--verify-attestation", "out.record", "."}, c.dir.path());
  EXPECT_EQ(verify.exitCode, 0) << verify.err;
}

// Status 2 stands for a wrong command line and also for a record that can't be opened or isn't
// one, unlike the 1 of a check with findings. Cases that end in tryHelp are refused on the command
// line, the last three on the record file.
TEST(CeremonyRecord, UsageErrorsAndMalformedRecords) {
  const Ceremony c(kKnownCurves[0], 1);
  const std::string tryHelp = "Try 'quorix-keycheck --help' for more information.\n";
  test::WriteFile(c / "notjson.record", "{");
  test::WriteFile(c / "other.record",
                  "{\"payload\":\"e30=\",\"payloadType\":\"text/plain\",\"signatures\":[{\"sig\":\"\"}]}\n");
  // A record name that is one of the check's inputs is refused by the file it means, not by its
  // spelling: ./passwords is caught as passwords. The table hash name is refused as well, although
  // the single set made here has no such file.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--attest", "r", "out"},
       "--attest needs --passwords: every key of the set signs the record, opened with its password\n" +
           tryHelp},
      {{"-p", "passwords", "--operator", "A", "out"},
       "--operator needs --attest: operators are named in the record\n" + tryHelp},
      {{"-p", "passwords", "--attest", "", "out"},
       "--attest needs the name of the file to write the record to\n" + tryHelp},
      {{"-p", "passwords", "--attest", "out/publicKey.pem", "out"},
       "--attest out/publicKey.pem: is out/publicKey.pem, which the check reads; give the record a file of "
       "its "
       "own\n" +
           tryHelp},
      {{"-p", "passwords", "--attest", "./passwords", "out"},
       "--attest ./passwords: is passwords, which the check reads; give the record a file of its own\n" +
           tryHelp},
      {{"-p", "passwords", "--attest", "out/publicKeysHashHashes.bin", "out"},
       "--attest out/publicKeysHashHashes.bin: is out/publicKeysHashHashes.bin, which the check reads; give "
       "the "
       "record a file of its own\n" +
           tryHelp},
      {{"-p", "passwords", "--attest", "r", "--value", "spki-sha256", "out"},
       "--attest records the set's own value; leave out --value and --packet\n" + tryHelp},
      {{"--verify-attestation", "r", "--value", "spki-sha256", "out"},
       "--verify-attestation reads only the record and DIR: it takes no option but --quiet\n" + tryHelp},
      {{"--verify-attestation", "r", "-p", "passwords", "out"},
       "--verify-attestation reads only the record and DIR: it takes no option but --quiet\n" + tryHelp},
      {{"--verify-attestation", "r"}, "--verify-attestation needs DIR, the folder of the set\n" + tryHelp},
      {{"--verify-attestation", "missing.record", "out"},
       "missing.record: cannot be opened: No such file or directory\n"},
      {{"--verify-attestation", "notjson.record", "out"},
       "notjson.record: is not JSON: an object member without a name at byte 1\n"},
      {{"--verify-attestation", "other.record", "out"},
       "other.record: is not a ceremony record: its payloadType is not application/vnd.in-toto+json\n"},
  };
  for (const auto &t : cases) {
    const test::RunResult run = Keycheck(t.args, c.dir.path());
    EXPECT_EQ(run.exitCode, 2) << t.err;
    EXPECT_EQ(run.err, "quorix-keycheck: " + t.err);
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
