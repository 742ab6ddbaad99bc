// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
//
// quorix-tokengen on a real SoftHSM2 token made in a temporary folder, read
// back with OpenSC's pkcs11-tool and OpenSSL, and checked with the checker's
// --token; the paths a real token cannot take through a small wrapper module
// that fails the calls it is told to.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pkcs11_token.h"
#include "test_support.h"
#include "token_uri.h"

namespace fs = std::filesystem;

namespace {

// Drives the token generator and judges each run from three sides: the files it placed, the
// objects left in the token, and the checker's verdict. The fixture gives each test its own
// SoftHsm and scratch folder. Init() must come before the first run, as it creates token T, which
// the helpers name; calling it again wipes the objects of earlier rounds, so exact counts hold.
// The programs find that token only through the SOFTHSM2_CONF variable that Options() sets.
// Listings from pkcs11-tool go through Parse() or CountOf(), while PrivateValueResults() loads the
// module into the test process itself.
const char kSoftHsm[] = "/usr/lib/softhsm/libsofthsm2.so";
// Tests search the programs' output for this string to show that the PIN is not printed, so it
// must not occur in any other text they expect.
const char kPin[] = "2468-ceremony";

// The selector is the number itself, not a digit character, as it is hashed as one byte. oidHex is
// compared as text with the listing's EC_PARAMS, so it must stay in lower case. The coordinate is
// a size in bytes.
struct TokenCurve {
  const char *name;
  char selector;
  const char *oidHex;
  size_t coordinate;
};
const TokenCurve kTokenCurves[] = {
    {"prime256v1", 1, "06082a8648ce3d030107", 32},
    {"brainpoolP256t1", 2, "06092b2403030208010108", 32},
    {"prime384v1", 3, "06052b81040022", 48},
    {"brainpoolP384t1", 4, "06092b240303020801010c", 48},
};

std::string TmpBase() {
  const char *tmp = getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset; otherwise the folder would be made directly
  // under the root.
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// A SoftHSM2 configuration and token folder of its own, under TMPDIR: no
// system token is ever seen or touched.
class SoftHsm {
 public:
  // Leaves dir_ empty if no folder can be made; SetUp() turns that into a failure through ok().
  SoftHsm() {
    std::string tmpl = TmpBase() + "/qkg-hsm-XXXXXX";
    if (mkdtemp(&tmpl[0]) == nullptr) return;
    dir_ = tmpl;
    fs::create_directory(dir_ + "/tokens");
    test::WriteFile(dir_ + "/softhsm2.conf", "directories.tokendir = " + dir_ +
                                                 "/tokens\nobjectstore.backend = file\nlog.level = ERROR\n");
    pinFile_ = dir_ + "/pin";
    test::WriteFile(pinFile_, std::string(kPin) + "\n");
    // The generator refuses a PIN file that others may read, so the mode must not depend on the
    // umask.
    chmod(pinFile_.c_str(), 0600);
  }
  ~SoftHsm() {
    std::error_code ec;
    // An empty dir_ means nothing was made, so there is nothing to remove.
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  // Names the first tool that is absent, or returns an empty string when all are there; SetUp()
  // skips the test with this text.
  static std::string Missing() {
    if (access(kSoftHsm, R_OK) != 0) return "needs SoftHSM2 (softhsm2)";
    if (access("/usr/bin/softhsm2-util", X_OK) != 0) return "needs softhsm2-util (softhsm2)";
    if (access("/usr/bin/pkcs11-tool", X_OK) != 0) return "needs pkcs11-tool (opensc)";
    return "";
  }
  bool ok() const { return !dir_.empty(); }
  // A fresh token (the old ones go).
  bool Init(const std::string &label = "T") {
    std::error_code ec;
    // Removing the folder drops the old tokens without needing their PINs and leaves a single
    // token under the label.
    fs::remove_all(dir_ + "/tokens", ec);
    fs::create_directory(dir_ + "/tokens");
    const test::RunResult r = test::RunBinary(
        "/usr/bin/softhsm2-util",
        {"--init-token", "--free", "--label", label, "--pin", kPin, "--so-pin", "13579"}, Options());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return r.exitCode == 0;
  }
  // Every program that is to see this token must run with these options; without the variable it
  // would fall back to another configuration.
  test::RunOptions Options() const {
    test::RunOptions o;
    o.env["SOFTHSM2_CONF"] = dir_ + "/softhsm2.conf";
    o.timeoutSeconds = 60;
    return o;
  }
  const std::string &dir() const { return dir_; }
  const std::string &pinFile() const { return pinFile_; }

  // pkcs11-tool's listing of every object of token T, logged in.
  std::string Objects() const {
    std::string listing;
    EXPECT_TRUE(List(&listing)) << listing;
    return listing;
  }
  // The same, false (with pkcs11-tool's words) when SoftHSM2 finds no token T.
  bool List(std::string *listing) const {
    const test::RunResult r = test::RunBinary(
        "/usr/bin/pkcs11-tool",
        {"--module", kSoftHsm, "--token-label", "T", "--login", "--pin", kPin, "--list-objects"}, Options());
    *listing = r.exitCode == 0 ? r.out : r.err;
    return r.exitCode == 0;
  }

 private:
  std::string dir_, pinFile_;
};

int CountOf(const std::string &text, const std::string &what) {
  int n = 0;
  // Moves on by one character after each match, so overlapping matches would be counted as well.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The objects of a pkcs11-tool listing: kind, label, EC_POINT (hex), access line.
struct Listed {
  // Whatever the listing does not give for an object stays empty.
  std::string kind, label, point, params, access, usage;
};
// Works line by line: a line with " Object;" opens a new entry, and the lines after it fill in the
// latest one. "Private Key Object; EC" gives the kind "Private Key".
std::vector<Listed> Parse(const std::string &listing) {
  std::vector<Listed> objects;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(" Object;") != std::string::npos) {
      objects.push_back({line.substr(0, line.find(" Object;")), "", "", "", "", ""});
      continue;
    }
    // Lines before the first object belong to none.
    if (objects.empty()) continue;
    // The rest of the line after the key, without the padding: "label:      ceremony-00" gives
    // "ceremony-00".
    auto value = [&](const char *key) {
      const size_t at = line.find(key);
      if (at == std::string::npos) return std::string();
      std::string v = line.substr(at + strlen(key));
      return v.substr(v.find_first_not_of(' '));
    };
    if (line.find("label:") != std::string::npos) objects.back().label = value("label:");
    if (line.find("EC_POINT:") != std::string::npos) objects.back().point = value("EC_POINT:");
    if (line.find("EC_PARAMS:") != std::string::npos) objects.back().params = value("EC_PARAMS:");
    if (line.find("Access:") != std::string::npos) objects.back().access = value("Access:");
    if (line.find("Usage:") != std::string::npos) objects.back().usage = value("Usage:");
  }
  return objects;
}

std::string Unhex(const std::string &hex) {
  std::string out;
  // Takes two digits at a time, so "04a0" gives the bytes 04 and a0; an odd digit at the end is
  // dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::vector<std::string> FilesIn(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // A directory is read in no fixed order, while the tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// Of the given options only env and input are taken over; the timeout stays that of the SoftHsm.
// No PIN is passed along, so each caller picks its own way to give one.
test::RunResult TokenGen(const SoftHsm &hsm, const std::vector<std::string> &args,
                         const std::string &module = kSoftHsm, test::RunOptions options = {}) {
  test::RunOptions o = hsm.Options();
  for (const auto &e : options.env) o.env[e.first] = e.second;
  o.input = options.input;
  std::vector<std::string> all = {"--token", "pkcs11:token=T", "--module", module};
  all.insert(all.end(), args.begin(), args.end());
  return test::RunBinary(QKG_TOKENGEN_BINARY, all, o);
}

// Unlike TokenGen(), always passes the PIN file, since the checker has to log in to see the
// private keys.
test::RunResult KeyCheck(const SoftHsm &hsm, const std::vector<std::string> &args,
                         const std::string &module = kSoftHsm) {
  std::vector<std::string> all = {"--token", "pkcs11:token=T", "--module",
                                  module,    "--pin-file",     hsm.pinFile()};
  all.insert(all.end(), args.begin(), args.end());
  return test::RunBinary(QKG_KEYCHECK_BINARY, all, hsm.Options());
}

// What C_GetAttributeValue answers for CKA_VALUE of each private key of T.
std::vector<std::string> PrivateValueResults(const SoftHsm &hsm) {
  std::vector<std::string> results;
  // The module is loaded into this process here, so the variable has to be set in its own
  // environment; it stays set afterwards.
  setenv("SOFTHSM2_CONF", (hsm.dir() + "/softhsm2.conf").c_str(), 1);
  qkg::token::TokenUri uri;
  std::string error;
  // Declared before the token and so destroyed after it: the token goes while the modules it was
  // opened from still exist.
  qkg::token::Modules modules;
  qkg::token::Token token;
  qkg::token::Secret pin;
  pin.bytes() = kPin;
  // Each step needs the one before it, and || stops at the first failure, so error holds that
  // step's message. The caller then gets an empty list, which does not match the results it
  // expects.
  if (!qkg::token::ParseTokenUri("pkcs11:token=T", &uri, &error) || !modules.Load(uri, kSoftHsm, &error) ||
      !token.Open(modules, uri, &error) || !token.Login(pin, &error)) {
    ADD_FAILURE() << error;
    return results;
  }
  CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
  CK_RV rv = CKR_OK;
  for (CK_OBJECT_HANDLE key : token.Find({{CKA_CLASS, &cls, sizeof cls}}, &rv)) {
    std::string value;
    // Only the result code is kept; a value that did come out would show as a name other than
    // CKR_ATTRIBUTE_SENSITIVE.
    results.push_back(qkg::token::ResultName(token.Attribute(key, CKA_VALUE, &value)));
  }
  return results;
}

// Two digits, as in the file names and labels: 7 gives "07".
std::string Index(int i) { return (i < 10 ? "0" : "") + std::to_string(i); }

class TokenGenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = SoftHsm::Missing();
    // A skip in SetUp() keeps the test body from running, so a machine without these tools reports
    // skipped tests and not failures.
    if (!missing.empty()) GTEST_SKIP() << missing;
    ASSERT_TRUE(hsm_.ok());
  }
  SoftHsm hsm_;
  test::TempDir dir_;
};

TEST_F(TokenGenTest, EveryCurveOneAndEightPacketsMakeAWholeSetInTheToken) {
  for (const TokenCurve &curve : kTokenCurves) {
    for (int packets : {1, 8}) {
      SCOPED_TRACE(std::string(curve.name) + " x" + std::to_string(packets));
      // A new token for each of the eight rounds; objects of the round before would spoil the
      // counts below.
      ASSERT_TRUE(hsm_.Init());
      const std::string out = dir_ / (std::string(curve.name) + std::to_string(packets));
      fs::create_directory(out);
      const test::RunResult run =
          TokenGen(hsm_, {"--curve", curve.name, "--packets", std::to_string(packets), "--folder", out,
                          "--label", "ceremony", "--pin-file", hsm_.pinFile()});
      ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
      EXPECT_EQ(run.err, "");

      // The files: the generator's names and modes, no private key.
      std::vector<std::string> expected;
      for (int i = 0; i < packets; ++i) {
        expected.push_back("publicKey" + Index(i) + ".pem");
        expected.push_back("publicKeyHash" + Index(i) + ".bin");
      }
      // Two files for each packet and this one for the set: 3 files for one packet, 17 for eight.
      expected.push_back("publicKeysHashHashes.bin");
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(FilesIn(out), expected);
      EXPECT_EQ(test::Mode(out + "/publicKey00.pem"), 0444);
      EXPECT_EQ(test::Mode(out + "/publicKeyHash00.bin"), 0644);
      EXPECT_EQ(test::Mode(out + "/publicKeysHashHashes.bin"), 0444);

      // The objects, as OpenSC reads them.
      const std::vector<Listed> objects = Parse(hsm_.Objects());
      // A public and a private object for each packet, so 2 or 16.
      ASSERT_EQ(objects.size(), static_cast<size_t>(2 * packets));
      std::map<std::string, std::string> points;  // label -> X||Y
      for (const Listed &o : objects) {
        SCOPED_TRACE(o.label);
        // "ceremony-" and two digits make 11 characters. The last digit must be below the number
        // of packets: only 0 for one packet, 0 to 7 for eight.
        EXPECT_TRUE(o.label.size() == 11 && o.label.rfind("ceremony-0", 0) == 0 && o.label[10] >= '0' &&
                    o.label[10] < '0' + packets);
        if (o.kind == "Private Key") {
          EXPECT_EQ(o.access, "sensitive, always sensitive, never extractable, local");
          EXPECT_EQ(o.usage, "sign");
        } else {
          ASSERT_EQ(o.kind, "Public Key");
          EXPECT_EQ(o.params, curve.oidHex);
          // A DER OCTET STRING around 04||X||Y.
          const std::string point = Unhex(o.point);
          // Three bytes come before the coordinates: the tag, a one-byte length and the 04 marker.
          // That makes 67 bytes for coordinates of 32 and 99 for those of 48.
          ASSERT_EQ(point.size(), 3 + 2 * curve.coordinate);
          points[o.label] = point.substr(3);
        }
      }
      // The map is keyed by label, so two public keys with the same label would leave it short.
      ASSERT_EQ(points.size(), static_cast<size_t>(packets));

      // Each public file holds its token's point (OpenSSL's reader), each
      // hash file its hash, and the value follows from the points alone.
      std::string records;
      for (int i = 0; i < packets; ++i) {
        const std::string xy = points["ceremony-" + Index(i)];
        const qkg::PkeyPtr key = test::LoadPublicKey(out + "/publicKey" + Index(i) + ".pem");
        ASSERT_TRUE(key);
        EXPECT_EQ(test::RawXY(key.get()), xy);
        const std::string record = test::RecordHash(curve.selector, xy);
        EXPECT_EQ(test::ReadFile(out + "/publicKeyHash" + Index(i) + ".bin"),
                  packets == 8 ? record : test::Sha256(xy));
        records += record;
      }
      // The hash over all records in packet order: 32 bytes of input for one packet, 256 for
      // eight.
      const std::string value = test::Sha256(records);
      EXPECT_EQ(test::ReadFile(out + "/publicKeysHashHashes.bin"), value);
      // The newlines on both sides make sure that the value stands on a line of its own.
      EXPECT_NE(run.out.find("\n" + test::Hex(value) + "\n"), std::string::npos) << run.out;

      // No private value leaves the token: asked through PKCS#11 itself.
      EXPECT_EQ(PrivateValueResults(hsm_),
                std::vector<std::string>(static_cast<size_t>(packets), "CKR_ATTRIBUTE_SENSITIVE"));

      // The checker, with and without the token, gives the same value.
      const test::RunResult plain = test::RunBinary(QKG_KEYCHECK_BINARY, {"-q", out});
      EXPECT_EQ(plain.exitCode, 0) << plain.err;
      EXPECT_EQ(plain.out, test::Hex(value) + "\n");
      const test::RunResult checked = KeyCheck(hsm_, {out});
      EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
      EXPECT_NE(checked.out.find("pairs checked in the token 'T' "), std::string::npos) << checked.out;
      EXPECT_NE(checked.out.find("\n" + test::Hex(value) + "\n"), std::string::npos) << checked.out;
    }
  }
}

TEST_F(TokenGenTest, TheDefaultLabelNamesTheProgramAndTheTimeAndADryRunMakesNothing) {
  ASSERT_TRUE(hsm_.Init());
  const std::string out = dir_ / "out";
  fs::create_directory(out);
  test::RunOptions input;
  // The PIN comes through standard input, which --pin-fd 0 names.
  input.input = std::string(kPin) + "\n";
  const test::RunResult dry = TokenGen(
      hsm_, {"--curve", "prime256v1", "--folder", out, "--pin-fd", "0", "--dry-run"}, kSoftHsm, input);
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_NE(dry.out.find("dry run: nothing was made\n"), std::string::npos) << dry.out;
  // quorix-tokengen-YYYYMMDDTHHMMSSZ-07
  const size_t at = dry.out.find("would make quorix-tokengen-");
  ASSERT_NE(at, std::string::npos) << dry.out;
  // The searched text is 27 characters long, so the stamp starts right behind it. The time takes
  // 16 of the 20 characters; the rest is the start of the packet's suffix.
  const std::string stamp = dry.out.substr(at + 27, 20);
  // Eight digits of date, then the first character that is no digit at position 8; the T there and
  // the Z at 15 are checked next.
  EXPECT_EQ(stamp.find_first_not_of("0123456789", 0), 8u) << stamp;
  EXPECT_EQ(stamp.substr(8, 1) + stamp.substr(15, 1), "TZ") << stamp;
  // No --packets is given, so a label ending in 07 shows that eight is the default, all under the
  // same time.
  EXPECT_NE(dry.out.find(stamp.substr(0, 16) + "-07 "), std::string::npos) << dry.out;
  EXPECT_TRUE(FilesIn(out).empty());
  EXPECT_EQ(CountOf(hsm_.Objects(), " Object;"), 0);

  const test::RunResult run =
      TokenGen(hsm_, {"--curve", "prime256v1", "--folder", out, "--pin-fd", "0"}, kSoftHsm, input);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Eight public keys, eight hashes and the hash of the set.
  EXPECT_EQ(FilesIn(out).size(), 17u);
  // Two objects for each of the eight packets; the 20 is the start of the year.
  EXPECT_EQ(CountOf(hsm_.Objects(), "label:      quorix-tokengen-20"), 16);
}

// Takes the arguments by value, as the module, token and login options are put in front of them.
test::RunResult Pkcs11Tool(const SoftHsm &hsm, std::vector<std::string> args) {
  args.insert(args.begin(), {"--module", kSoftHsm, "--token-label", "T", "--login", "--pin", kPin});
  return test::RunBinary("/usr/bin/pkcs11-tool", args, hsm.Options());
}

// What the checker finds in the token, each named by its file or the token.
TEST_F(TokenGenTest, TheCheckerFindsWhatIsWrongInTheToken) {
  const std::string fault = QKG_PKCS11_FAULT_MODULE;
  // A fault comes either from change, which alters the real token after the set is made, or from
  // env, which makes the wrapper module misreport it to the checker.
  const struct {
    const char *name;
    std::vector<std::string> change;  // pkcs11-tool arguments
    std::map<std::string, std::string> env;
    std::string finding;
  } cases[] = {
      {"a missing private key",
       {"--delete-object", "--type", "privkey", "--label", "ceremony-02"},
       {},
       "/publicKey02.pem: has no private key in the token 'T' "},
      {"an extractable key",
       {},
       {{"QKG_FAULT_EXTRACTABLE", "1"}},
       "/publicKey00.pem: its private key 'ceremony-00' can be extracted or was: CKA_EXTRACTABLE is true, "
       "not false"},
      {"a second key with a packet's label",
       {"--keypairgen", "--key-type", "EC:prime256v1", "--label", "ceremony-03", "--id", "99"},
       {},
       "/publicKey03.pem: a second private key in the token is labelled 'ceremony-03' (id 99) and is not its "
       "pair"},
      {"an object of the prefix that no file names",
       {"--keypairgen", "--key-type", "EC:prime256v1", "--label", "ceremony-08", "--id", "98"},
       {},
       "pkcs11:token=T: the object 'ceremony-08 (private key, id 98)' belongs to no file of the set"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(hsm_.Init());
    const std::string out = dir_ / c.name;
    fs::create_directory(out);
    // The set is made through the real module in every case, so it is sound until the change
    // below.
    ASSERT_EQ(TokenGen(hsm_, {"--curve", "prime256v1", "--folder", out, "--label", "ceremony", "--pin-file",
                              hsm_.pinFile()})
                  .exitCode,
              0);
    if (!c.change.empty()) {
      ASSERT_EQ(Pkcs11Tool(hsm_, c.change).exitCode, 0);
    }
    // Built by hand instead of through KeyCheck(), because the fault's variables must reach the
    // checker as well.
    std::vector<std::string> args = {
        "--token",    "pkcs11:token=T", "--module", c.env.empty() ? kSoftHsm : fault,
        "--pin-file", hsm_.pinFile(),   out};
    test::RunOptions options = hsm_.Options();
    for (const auto &e : c.env) options.env[e.first] = e.second;
    const test::RunResult run = test::RunBinary(QKG_KEYCHECK_BINARY, args, options);
    EXPECT_EQ(run.exitCode, 1) << run.out;
    // A finding that starts with a slash is about a file, and the checker prints its full path, so
    // the folder goes in front; the others name the token.
    EXPECT_NE(run.err.find("quorix-keycheck: " + (c.finding[0] == '/' ? out : "") + c.finding),
              std::string::npos)
        << run.err;
    // As long as anything is wrong, the checker must not print a value that someone could go on to
    // use; in the JSON output below it is null.
    EXPECT_EQ(run.out.find("\nvalue to program"), std::string::npos) << run.out;
    const test::RunResult json = test::RunBinary(
        QKG_KEYCHECK_BINARY,
        [&] {
          std::vector<std::string> a = args;
          a.insert(a.begin(), "--json");
          return a;
        }(),
        options);
    EXPECT_NE(json.out.find("\"token\": {"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"value_to_program\": null"), std::string::npos) << json.out;
  }
}

// quorix-tokengen on a pseudo-terminal: what it wrote there, after typing
// input once the prompt shows (when input is not empty); *status its exit code.
std::string TokenGenOnTerminal(const SoftHsm &hsm, const std::vector<std::string> &args, bool noColor,
                               const std::string &input, int *status) {
  return test::RunOnTerminal(QKG_TOKENGEN_BINARY, args, noColor,
                             {{"SOFTHSM2_CONF", hsm.dir() + "/softhsm2.conf"}}, "PIN of the token", input,
                             status);
}

TEST_F(TokenGenTest, OnATerminalThePinIsTypedHiddenAndErrorsAreRedUnlessNoColor) {
  ASSERT_TRUE(hsm_.Init());
  const std::string out = dir_ / "out";
  fs::create_directory(out);
  int status = -1;
  // No PIN option is given, so the program has to ask for it on the terminal.
  const std::string seen = TokenGenOnTerminal(hsm_,
                                              {"--token", "pkcs11:token=T", "--module", kSoftHsm, "--curve",
                                               "prime256v1", "--packets", "1", "--folder", out},
                                              false, std::string(kPin) + "\n", &status);
  EXPECT_EQ(status, 0) << seen;
  // The terminal would show typed characters again if echo were left on, so the PIN must be absent
  // from everything seen there.
  EXPECT_EQ(seen.find(kPin), std::string::npos) << "the PIN was echoed: " << seen;
  // One packet: its public key, its hash and the hash of the set.
  EXPECT_EQ(FilesIn(out).size(), 3u);

  const std::vector<std::string> refused = {"--token",    "pkcs11:token=T", "--module", kSoftHsm,
                                            "--curve",    "prime256v1",     "--folder", dir_ / "absent/sub",
                                            "--pin-file", hsm_.pinFile()};
  const std::string message = "quorix-tokengen: the folder of " + dir_.path() +
                              "/absent/sub/publicKey00.pem does not exist; create it first";
  const std::string red = TokenGenOnTerminal(hsm_, refused, false, "", &status);
  EXPECT_EQ(status, 1);
  // The colour codes enclose the whole message, with the reset at its end.
  EXPECT_NE(red.find("\x1b[31m" + message + "\x1b[0m"), std::string::npos) << red;
  const std::string plain = TokenGenOnTerminal(hsm_, refused, true, "", &status);
  EXPECT_NE(plain.find(message), std::string::npos) << plain;
  EXPECT_EQ(plain.find('\x1b'), std::string::npos) << plain;
  // With stderr on a pipe the message comes without colour. No PIN is given here either, so the
  // exact match also shows that the folder is checked before a PIN is asked for.
  const test::RunResult piped = TokenGen(hsm_, {"--curve", "prime256v1", "--folder", dir_ / "absent/sub"});
  EXPECT_EQ(piped.err, message + "\n");
}

// Every refusal before any object exists: a clear message, no object, no file.
TEST_F(TokenGenTest, RefusalsLeaveNoObjectAndNoFile) {
  ASSERT_TRUE(hsm_.Init());
  const std::string out = dir_ / "out";
  fs::create_directory(out);
  const std::string wrongPin = dir_ / "wrong";
  test::WriteFile(wrongPin, "0000\n");
  // Private like the good file, so that this case is refused for the PIN itself and not for the
  // file's mode.
  chmod(wrongPin.c_str(), 0600);
  const std::string groupPin = dir_ / "group", otherPin = dir_ / "other", linkPin = dir_ / "link";
  test::WriteFile(groupPin, std::string(kPin) + "\n");
  // 0640 and 0604 each add a single read bit to 0600, one for the group and one for others. Set
  // with chmod, as the umask could take bits away on creation.
  chmod(groupPin.c_str(), 0640);
  test::WriteFile(otherPin, std::string(kPin) + "\n");
  chmod(otherPin.c_str(), 0604);
  // The target is the good PIN file, so the link is the only reason for a refusal.
  ASSERT_EQ(symlink(hsm_.pinFile().c_str(), linkPin.c_str()), 0);
  // A set made earlier under another label, for the taken-label case.
  const std::string earlier = dir_ / "earlier";
  fs::create_directory(earlier);
  ASSERT_EQ(TokenGen(hsm_, {"--curve", "prime256v1", "--packets", "1", "--folder", earlier, "--label",
                            "taken", "--pin-file", hsm_.pinFile()})
                .exitCode,
            0);
  // The key pair of the earlier set stays in the token; each case is compared with this count and
  // not with zero.
  const int objectsBefore = CountOf(hsm_.Objects(), " Object;");
  ASSERT_EQ(objectsBefore, 2);
  const std::string fault = QKG_PKCS11_FAULT_MODULE;

  // The variables in env act only in the fault module, so a case that sets them must also set
  // wrapped.
  const struct {
    const char *name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int exitCode;
    std::string message;
    bool wrapped;
  } cases[] = {
      {"a wrong PIN", {"--pin-file", wrongPin}, {}, 1, "wrong PIN for the token 'T' ", false},
      {"a locked PIN",
       {"--pin-file", hsm_.pinFile()},
       {{"QKG_FAULT_PIN_LOCKED", "1"}},
       1,
       "the user PIN of the token 'T' ",
       true},
      {"a taken label",
       {"--pin-file", hsm_.pinFile(), "--label", "taken"},
       {},
       1,
       "the token holds an object labelled 'taken-00' already; give another --label PREFIX; nothing was made",
       false},
      {"a group-readable PIN file",
       {"--pin-file", groupPin},
       {},
       1,
       "has mode 0640, which lets others read or change it",
       false},
      {"an other-readable PIN file", {"--pin-file", otherPin}, {}, 1, "has mode 0604", false},
      {"a PIN file that is a link",
       {"--pin-file", linkPin},
       {},
       1,
       "cannot be opened: it is a symbolic link",
       false},
      {"a PIN file that is a folder", {"--pin-file", dir_.path()}, {}, 1, "is not a regular file", false},
      {"a missing PIN file",
       {"--pin-file", dir_ / "absent"},
       {},
       1,
       "cannot be opened: No such file or directory",
       false},
      {"no PIN and no terminal", {}, {}, 1, "no PIN: standard input is no terminal", false},
      {"a token without the curve",
       {"--pin-file", hsm_.pinFile()},
       {{"QKG_FAULT_REFUSE_OID", "06092b240303020801010c"}},
       1,
       "the token does not make key pairs on brainpoolP384t1 (the token cannot make a key pair on "
       "brainpoolP384t1: "
       "C_GenerateKeyPair: CKR_CURVE_NOT_SUPPORTED); nothing was made",
       true},
      {"an extractable key read back",
       {"--pin-file", hsm_.pinFile()},
       {{"QKG_FAULT_EXTRACTABLE", "1"}},
       1,
       "CKA_EXTRACTABLE is true, not false",
       true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The same curve in every case, as the case of the missing curve refuses exactly its OID.
    std::vector<std::string> args = {"--curve", "brainpoolP384t1", "--folder", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    test::RunOptions options;
    options.env = c.env;
    const test::RunResult run = TokenGen(hsm_, args, c.wrapped ? fault : kSoftHsm, options);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // An error message must not quote the PIN, whichever step failed.
    EXPECT_EQ(run.err.find(kPin), std::string::npos);
    EXPECT_TRUE(FilesIn(out).empty());
    // In the case of the extractable key the pairs had to exist to be read back, so there this
    // shows that they were removed again.
    EXPECT_EQ(CountOf(hsm_.Objects(), " Object;"), objectsBefore);
  }
  // A PIN in the URI is refused as a usage error, before any module is loaded.
  const test::RunResult inUri = test::RunBinary(
      QKG_TOKENGEN_BINARY,
      {"--token", std::string("pkcs11:token=T?pin-value=") + kPin, "--curve", "prime256v1"}, hsm_.Options());
  // Usage errors exit with 2, refusals during a run with 1.
  EXPECT_EQ(inUri.exitCode, 2);
  EXPECT_NE(inUri.err.find("the URI holds a PIN (pin-value or pin-source)"), std::string::npos) << inUri.err;
  EXPECT_EQ(CountOf(hsm_.Objects(), " Object;"), objectsBefore);
}

// A call that fails at any point of a run: the run ends with exit 1, every
// object it made is destroyed and no file is placed; past the last call,
// the run succeeds.
TEST_F(TokenGenTest, EveryFailingCallLeavesNoObjectAndNoFile) {
  const std::string fault = QKG_PKCS11_FAULT_MODULE;
  // Each row names a call of the module and the number of packets for its runs. The number of
  // calls in a run decides how many rounds the inner loop needs, and each round is a whole run.
  const struct {
    const char *call;
    const char *packets;
  } calls[] = {{"GenerateKeyPair", "8"},
               {"Sign", "8"},
               {"GenerateRandom", "8"},
               {"FindObjectsInit", "1"},
               {"GetAttributeValue", "1"}};
  for (const auto &c : calls) {
    bool succeeded = false;
    // Fails the first call, then the second and so on. Once n is past the number of calls in a
    // run, nothing fails and the loop ends; the bound of 400 stops it if that never comes.
    for (int n = 1; n < 400 && !succeeded; ++n) {
      SCOPED_TRACE(std::string(c.call) + ":" + std::to_string(n));
      // Needed in each round, so that the count of zero below speaks of this run only.
      ASSERT_TRUE(hsm_.Init());
      const std::string out = dir_ / (std::string(c.call) + std::to_string(n));
      fs::create_directory(out);
      test::RunOptions options;
      options.env["QKG_FAULT_CALL"] = std::string(c.call) + ":" + std::to_string(n);
      const test::RunResult run = TokenGen(hsm_,
                                           {"--curve", "prime384v1", "--packets", c.packets, "--folder", out,
                                            "--label", "f", "--pin-file", hsm_.pinFile()},
                                           fault, options);
      if (run.exitCode == 0) {
        succeeded = true;
        // Checked through the real module, to show that the set is good without the wrapper too.
        EXPECT_EQ(KeyCheck(hsm_, {out}).exitCode, 0);
        break;
      }
      ASSERT_EQ(run.exitCode, 1) << run.out << run.err;
      // A failed read of an attribute is named as the attribute unreadable.
      if (std::string(c.call) != "GetAttributeValue") {
        EXPECT_NE(run.err.find("CKR_DEVICE_ERROR"), std::string::npos) << run.err;
      }
      EXPECT_TRUE(FilesIn(out).empty());
      EXPECT_EQ(CountOf(hsm_.Objects(), " Object;"), 0) << run.err;
    }
    // Without one complete run, the loop would not have gone through every call.
    EXPECT_TRUE(succeeded) << c.call;
  }
}

// Killed at any moment: nothing new, or the whole set with its objects, or
// objects the checker lists as belonging to no placed set; never a placed
// public file without its private key.
TEST_F(TokenGenTest, AKillAtAnyMomentLeavesNoPublicFileWithoutItsKey) {
  const std::string conf = hsm_.dir() + "/softhsm2.conf";
  const std::string pin = hsm_.pinFile();
  // Returns a function for RunInChild(). The folder is captured by value, as the argument may be a
  // temporary that is gone when the function runs; conf and pin live as long as the test.
  auto start = [&](const std::string &out) {
    return [&conf, &pin, out] {
      setenv("SOFTHSM2_CONF", conf.c_str(), 1);
      // exec keeps the process id, so the later SIGKILL hits the generator itself and not a parent
      // of it.
      execl(QKG_TOKENGEN_BINARY, QKG_TOKENGEN_BINARY, "--token", "pkcs11:token=T", "--module", kSoftHsm,
            "--curve", "brainpoolP256t1", "--folder", out.c_str(), "--label", "k", "--pin-file", pin.c_str(),
            static_cast<char *>(nullptr));
      _exit(127);
    };
  };
  // Kills spread over a whole run, however fast this machine makes one.
  ASSERT_TRUE(hsm_.Init());
  fs::create_directory(dir_ / "timed");
  const auto before = std::chrono::steady_clock::now();
  // One undisturbed run first: it shows that the command works and gives the time that the delays
  // are scaled to.
  ASSERT_EQ(test::RunInChild(start(dir_ / "timed")).exitCode, 0);
  const double runMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
  std::mt19937 random(std::random_device{}());
  // Reaches a fifth beyond the measured time, so some kills come after a normal end: for a run of
  // 500 ms the delays go from 0 to 600 ms.
  std::uniform_real_distribution<double> delay(0.0, 1.2 * runMs);
  // One counter for each way a round can end; a round adds to exactly one of them.
  int whole = 0, none = 0, objectsOnly = 0, partial = 0, tokenLost = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(hsm_.Init());
    const std::string out = dir_ / ("kill" + std::to_string(round));
    fs::create_directory(out);
    test::RunInChild(start(out), delay(random));
    const std::vector<std::string> files = FilesIn(out);
    std::string listing;
    // The token is looked at first, because without it neither the objects nor the checker can say
    // anything about the round.
    if (!hsm_.List(&listing)) {
      // SoftHSM2 rewrites its own token file in place: a kill in that write
      // loses the token itself, whatever its caller does. No file of the set
      // may be placed then, as no key was kept.
      ++tokenLost;
      EXPECT_NE(files.size(), 17u) << listing;
      continue;
    }
    const int objects = CountOf(listing, " Object;");
    // The label gives the checker the prefix to look for, which it needs when no file of the set
    // was placed.
    const test::RunResult check = KeyCheck(hsm_, {"--label", "k", out});
    // Eight packets make 17 files, so this is a full set; its 16 objects must be there and the
    // checker must accept it.
    if (files.size() == 17) {
      ++whole;
      EXPECT_EQ(check.exitCode, 0) << check.err;
      EXPECT_EQ(objects, 16);
      continue;
    }
    // The rule this test is about: whatever was placed before the kill, no public file may lack
    // its private key.
    EXPECT_EQ(check.err.find("has no private key in the token"), std::string::npos) << check.err;
    if (files.empty()) {
      objects == 0 ? ++none : ++objectsOnly;
      // Each leftover object is listed.
      EXPECT_EQ(CountOf(check.err, "belongs to no file of the set"), objects) << check.err;
      // Holds with no objects either: an empty folder is not a good set.
      EXPECT_EQ(check.exitCode, 1);
    } else {
      // Only a SIGKILL while the files are being placed (the other signals
      // are held then) leaves part of the set: every key is kept by then, so
      // each placed file has its key, and the checker reports the set as not
      // whole.
      ++partial;
      EXPECT_EQ(objects, 16) << listing;
      EXPECT_EQ(check.exitCode, 1) << "a part of the set, " << files.size() << " files, called good";
    }
  }
  // The delays are random, so the mix differs from run to run; this line shows which endings were
  // reached.
  std::printf(
      "kill loop over runs of %.0f ms: %d whole sets, %d with nothing made, %d with objects only, "
      "%d placed in part, %d tokens SoftHSM2 lost\n",
      runMs, whole, none, objectsOnly, partial, tokenLost);
  // If every round had lost its token, none of the checks after the listing would have run.
  EXPECT_LT(tokenLost, 30);
}

}  // namespace
