// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "check.h"

#include <map>

#include <gtest/gtest.h>

#include "test_support.h"

using namespace qkg;

namespace {

using namespace qkg::keycheck;
using test::RecordHash;

// Carries the length along, so a raw digest with zero bytes in it compares whole with the byte
// arrays of a Report.
QByteArray Q(const std::string &s) { return QByteArray::fromStdString(s); }

// A packet set held in memory: keys are made, written as the generator
// writes them (hashes computed here), then files may be changed one by one.
class MemorySet {
 public:
  // Makes keys, ciphers and passwords but no files: until Write() runs, each path of the set reads
  // as missing. The loop over the known curves finds the selector that Write() hashes records
  // with; it stays 0 for a curve not listed there.
  MemorySet(bool numbered, int count, const char *curve = "prime256v1") {
    for (const test::KnownCurve &known : test::kKnownCurves)
      if (known.opensslName == std::string(curve)) selector_ = known.selector;
    // Both layouts are rooted at "/s", which is why the expected findings spell paths such as
    // "/s/publicKey03.pem". Nothing is read from or written to a disk.
    set_ = numbered ? NumberedSet(ResolvePaths({"/s", "", "", ""}), count)
                    : SinglePacket(ResolvePaths({"/s", "", "", ""}));
    for (int i = 0; i < count; ++i) {
      keys_.push_back(test::EcKey(curve));
      ciphers_.push_back(EVP_aes_256_cbc());
      // One line per packet, in packet order: two packets give "password-0\npassword-1\n". Each
      // line must stay equal to Password(i), since Write() encrypts with that.
      passwords_ += "password-" + std::to_string(i) + "\n";
    }
  }

  // Takes effect only through a later Write(), which derives the files from the keys. The selector
  // stays that of the constructor's curve, so the packet becomes an odd one out in an otherwise
  // unchanged set.
  void SetKey(int i, const char *curve) { keys_[static_cast<size_t>(i)] = test::EcKey(curve); }
  void SetCipher(int i, const EVP_CIPHER *cipher) { ciphers_[static_cast<size_t>(i)] = cipher; }

  // The files of every packet and the table, as a good run leaves them.
  void Write() {
    // Gathers the records in packet order; the table file holds the SHA-256 of them joined, so
    // another order would give another value.
    std::string table;
    for (size_t i = 0; i < keys_.size(); ++i) {
      const KeyFiles &p = set_.packets[i];
      const std::string xy = test::RawXY(keys_[i].get());
      Put(p.privateKey, test::EncryptedPem(keys_[i].get(), ciphers_[i], Password(static_cast<int>(i))), 0400);
      Put(p.publicKey, test::PublicPem(keys_[i].get()), 0444);
      const std::string record = RecordHash(selector_, xy);
      table += record;
      // Only a set of eight keeps the record hash in the packet's hash file; a smaller set keeps
      // the plain SHA-256 of X||Y. The table is built from record hashes either way, so in a
      // numbered run of one the hash file and the table's input differ.
      Put(p.hash, keys_.size() == 8 ? record : test::Sha256(xy), 0644);
    }
    if (set_.numbered) Put(set_.tableFile, test::Sha256(table), 0444);
    // Fixed here as the value a good check must report: the table hash for a numbered set, else
    // the hash of the one key's X||Y. Files changed afterwards leave it as it is.
    value_ = set_.numbered ? test::Sha256(table) : test::Sha256(test::RawXY(keys_[0].get()));
  }

  // Size always follows the bytes, so a lengthened file is seen as such: 32 bytes plus "x" reports
  // 33. Ownership is left alone, so an owner given by Own() outlives a rewrite.
  void Put(const QString &path, const std::string &bytes, mode_t mode) {
    SetFile &file = files_[path];
    file.state = SetFile::State::kRead;
    file.bytes = bytes;
    file.mode = mode;
    file.size = static_cast<off_t>(bytes.size());
  }
  void Remove(const QString &path) { files_.erase(path); }
  // Like Chmod() and Bytes(), this indexes the map and so creates an entry for an unknown path.
  // Use paths taken from set() or packet(), or a mistyped one becomes a file of its own instead of
  // failing.
  void Own(const QString &path, uid_t uid) {
    files_[path].ownerKnown = true;
    files_[path].uid = uid;
  }
  // The folder must be spelled as ModifyPath() returns it for the files inside, because Check()
  // looks it up by that result; the tests use "/s/", with the final slash.
  void FolderProblemAt(const QString &folder, const std::string &problem) {
    folderProblems_[folder] = problem;
  }
  void Chmod(const QString &path, mode_t mode) { files_[path].mode = mode; }
  std::string Bytes(const QString &path) { return files_[path].bytes; }

  std::string Password(int i) const { return "password-" + std::to_string(i); }
  std::string XY(int i) const { return test::RawXY(keys_[static_cast<size_t>(i)].get()); }
  const PacketSet &set() const { return set_; }
  const KeyFiles &packet(int i) const { return set_.packets[static_cast<size_t>(i)]; }
  const std::string &value() const { return value_; }

  // Runs the real check with all three file-system questions answered from the maps. With null
  // passwords no private key is opened; a list that is given gets wiped by the check, and the
  // caller keeps it and can look at it afterwards.
  Report Check(PasswordList *passwords = nullptr) const {
    FileSource source;
    source.read = [this](const QString &path) {
      const auto found = files_.find(path);
      if (found != files_.end()) return found->second;
      SetFile missing;
      // The check passes this text on as the finding's message, so the ordering test expects
      // exactly "is missing".
      missing.problem = "is missing";
      return missing;
    };
    source.examine = [this](const QString &path) {
      EntryFacts facts;
      const auto found = files_.find(path);
      if (found == files_.end()) return facts;
      facts.exists = true;
      facts.type = S_IFREG;
      // A file without a set owner counts as root's here, which the trusted list below holds; read
      // leaves its owner unknown instead.
      facts.uid = found->second.ownerKnown ? found->second.uid : 0;
      return facts;
    };
    // Gives the same problem for every file of the folder, as a real walk up the path would.
    // Reducing the repeats to one finding is left to the check.
    source.folders = [this](const QString &path, const TrustedOwners &) {
      std::vector<FolderProblem> problems;
      const auto found = folderProblems_.find(ModifyPath(path));
      if (found != folderProblems_.end()) problems.push_back({found->first, found->second});
      return problems;
    };
    TrustedOwners trusted;
    // Cases rely on these two: uid 1000 is accepted as an owner, 4242 is not.
    trusted.uids = {0, 1000};
    return CheckPacketSet(set_, passwords, "pw.txt", trusted, source);
  }
  // The list lives only for this call, so a test that wants to see the wiped passwords has to call
  // Check() with its own list.
  Report CheckWithPasswords(const std::string &text) const {
    PasswordList passwords;
    passwords.Assign(text.data(), text.size());
    return Check(&passwords);
  }
  const std::string &passwords() const { return passwords_; }

 private:
  PacketSet set_;
  char selector_ = 0;
  std::vector<qkg::PkeyPtr> keys_;
  std::vector<const EVP_CIPHER *> ciphers_;
  std::string passwords_;
  std::map<QString, SetFile> files_;
  std::map<QString, std::string> folderProblems_;
  std::string value_;
};

// One line per finding, in report order, such as "[6] /s/publicKey06.pem: is missing". Tests
// compare it whole, which pins order and number as well as text, or print it on failure.
std::string Findings(const Report &report) {
  std::string all;
  for (const Finding &f : report.findings)
    all += "[" + std::to_string(f.packet) + "] " + f.file.toStdString() + ": " + f.message + "\n";
  return all;
}

// Checks each good set twice, without and with passwords: the value must be the same, and only the
// second run may mark a packet as opened.
TEST(KeycheckCheck, AGoodSetGivesTheValueAndOpensWithItsPasswords) {
  const struct {
    const char *name;
    bool numbered;
    int count;
    const char *curve;
  } cases[] = {{"single", false, 1, "brainpoolP256t1"},
               {"numbered run of one", true, 1, "secp384r1"},
               {"eight", true, 8, "prime256v1"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    MemorySet set(c.numbered, c.count, c.curve);
    set.Write();
    const Report plain = set.Check();
    EXPECT_TRUE(plain.ok()) << Findings(plain);
    EXPECT_EQ(plain.value, Q(set.value()));
    // A numbered set takes its value from the table file, a single packet from its own hash file.
    EXPECT_EQ(plain.valueFile, c.numbered ? set.set().tableFile : set.packet(0).hash);
    EXPECT_FALSE(plain.passwordsChecked);
    ASSERT_EQ(plain.packets.size(), static_cast<size_t>(c.count));
    EXPECT_TRUE(plain.packets[0].ok);
    EXPECT_FALSE(plain.packets[0].opened);
    // The cipher is known although no password was given, since an encrypted PEM names it outside
    // the encrypted part.
    EXPECT_EQ(plain.packets[0].cipher, "AES-256-CBC");
    EXPECT_EQ(plain.packets[0].publicKeyHash, Q(test::Sha256(set.XY(0))));

    PasswordList passwords;
    passwords.Assign(set.passwords().data(), set.passwords().size());
    const Report opened = set.Check(&passwords);
    EXPECT_TRUE(opened.ok()) << Findings(opened);
    EXPECT_EQ(opened.value, Q(set.value()));
    EXPECT_TRUE(opened.packets[0].opened);
    // Wiping clears the bytes but keeps count and lengths, so each password must now read as that
    // many zero bytes.
    for (size_t i = 0; i < passwords.count(); ++i)
      EXPECT_EQ(std::string(passwords.data(i), passwords.length(i)), std::string(passwords.length(i), '\0'))
          << "password " << i << " was not wiped";
  }
}

// One way to spoil a good set, and the finding it must cause. A change in before goes into the
// keys, so hashes and table are computed from it and still agree; a change in after leaves the
// other files as they were.
struct Change {
  const char *name;
  bool numbered;
  int count;
  std::function<void(MemorySet &)> before;  // on the keys, before the files are written
  std::function<void(MemorySet &)> after;   // on the files
  bool withPasswords;
  int packet;        // of the finding looked for, -1 for the set
  std::string file;  // its file
  std::string message;
};

TEST(KeycheckCheck, FindingsNameTheFileAndWithholdTheValue) {
  const auto nothing = [](MemorySet &) {};
  const std::vector<Change> cases = {
      {"a packet on another curve", true, 8, [](MemorySet &s) { s.SetKey(3, "brainpoolP256t1"); }, nothing,
       false, 3, "/s/publicKey03.pem", "is on brainpoolP256t1, the rest of the set on prime256v1"},
      {"a private key under another cipher", true, 8, [](MemorySet &s) { s.SetCipher(5, EVP_aes_128_cbc()); },
       nothing, false, 5, "/s/privateKey05.pem",
       "is encrypted with AES-128-CBC, the rest of the set with AES-256-CBC: packets of different runs"},
      {"a plain hash left in a set of eight", true, 8, nothing,
       [](MemorySet &s) { s.Put(s.packet(2).hash, test::Sha256(s.XY(2)), 0644); }, false, 2,
       "/s/publicKeyHash02.bin",
       "does not hold the record hash of /s/publicKey02.pem; it holds the plain hash of X||Y, which the "
       "generator replaces with the record hash in a set of eight: the run that wrote it did not finish"},
      {"a record hash in a numbered run of one", true, 1, nothing,
       [](MemorySet &s) { s.Put(s.packet(0).hash, RecordHash(1, s.XY(0)), 0644); }, false, 0,
       "/s/publicKeyHash00.bin",
       "does not hold the hash of /s/publicKey00.pem; it holds the record hash a set of eight writes "
       "there: are the files of packets 01 to 07 missing?"},
      {"an unencrypted private key", false, 1, nothing,
       [](MemorySet &s) {
         // A fresh key, not the packet's own; the finding looked for concerns the missing
         // encryption.
         const qkg::PkeyPtr key = test::EcKey("prime256v1");
         s.Put(s.packet(0).privateKey, test::PrivatePem(key.get()), 0400);
       },
       false, 0, "/s/privateKey.pem", "holds an unencrypted private key"},
      {"a private key on another curve than its public key", true, 8, nothing,
       [](MemorySet &s) {
         // Encrypted with packet 1's own password, so that it can be opened and its curve compared
         // with the public key's; hence this case runs with passwords.
         const qkg::PkeyPtr key = test::EcKey("brainpoolP256t1");
         s.Put(s.packet(1).privateKey, test::EncryptedPem(key.get(), EVP_aes_256_cbc(), s.Password(1)), 0400);
       },
       true, 1, "/s/privateKey01.pem",
       "is on brainpoolP256t1, its public key /s/publicKey01.pem on prime256v1"},
      {"a private key readable by group", true, 8, nothing,
       [](MemorySet &s) { s.Chmod(s.packet(6).privateKey, 0440); }, false, 6, "/s/privateKey06.pem",
       "is readable by group or others (mode 0440); a private key must be owner-only"},
      {"an empty private key", false, 1, nothing,
       [](MemorySet &s) { s.Put(s.packet(0).privateKey, "", 0400); }, false, 0, "/s/privateKey.pem",
       "is empty"},
      {"a table file of the wrong size", true, 8, nothing,
       [](MemorySet &s) { s.Put(s.set().tableFile, s.Bytes(s.set().tableFile) + "x", 0444); }, false, -1,
       "/s/publicKeysHashHashes.bin", "holds 33 bytes, not 32"},
      {"a public key owned by another user", true, 8, nothing,
       [](MemorySet &s) { s.Own(s.packet(4).publicKey, 4242); }, false, 4, "/s/publicKey04.pem",
       "is owned by uid 4242, who can rewrite it; give --owner to trust that user"},
      {"a key owned by a trusted user", false, 1, nothing,
       [](MemorySet &s) {
         // Two owners in one set: 1000 is on the trusted list, 4242 is not, so the finding looked
         // for is about the public key.
         s.Own(s.packet(0).privateKey, 1000);
         s.Own(s.packet(0).publicKey, 4242);
       },
       false, 0, "/s/publicKey.pem",
       "is owned by uid 4242, who can rewrite it; give --owner to trust that user"},
      {"a folder others may write", true, 8, nothing,
       [](MemorySet &s) { s.FolderProblemAt("/s/", "is a folder writable by others (mode 0777)"); }, false,
       -1, "/s/", "is a folder writable by others (mode 0777)"},
      {"a table of one of another run", true, 1, nothing,
       [](MemorySet &s) { s.Put(s.set().tableFile, std::string(32, '\x5a'), 0444); }, false, -1,
       "/s/publicKeysHashHashes.bin",
       "does not hold the table hash of packets 00, computed from their public keys in packet order"},
  };
  for (const Change &c : cases) {
    SCOPED_TRACE(c.name);
    MemorySet set(c.numbered, c.count);
    // The order matters: Write() overwrites the bytes and modes of all files of the set, so a
    // change made by after would be lost if it came first.
    c.before(set);
    set.Write();
    c.after(set);
    const Report report = c.withPasswords ? set.CheckWithPasswords(set.passwords()) : set.Check();
    EXPECT_FALSE(report.ok());
    EXPECT_TRUE(report.value.isEmpty());
    EXPECT_TRUE(report.valueFile.isEmpty());
    // One exact match of packet, file and message is enough; a change may cause further findings
    // without failing the case.
    bool found = false;
    for (const Finding &f : report.findings)
      found = found || (f.packet == c.packet && f.file.toStdString() == c.file && f.message == c.message);
    EXPECT_TRUE(found) << Findings(report);
    // Set-wide findings carry -1, which is no index into packets.
    if (c.packet >= 0) {
      EXPECT_FALSE(report.packets[static_cast<size_t>(c.packet)].ok);
    }
  }
}

// The files are spoiled in the reverse of the expected order, table first and packet 1 last, so
// the order of the findings cannot come from the order of the changes.
TEST(KeycheckCheck, FindingsComeInPacketOrderWithTheSetWideOnesLast) {
  MemorySet set(true, 8);
  set.Write();
  set.Remove(set.set().tableFile);
  set.Remove(set.packet(6).publicKey);
  set.Chmod(set.packet(1).hash, 0666);
  const Report report = set.Check();
  EXPECT_EQ(Findings(report),
            "[1] /s/publicKeyHash01.bin: is writable by group or others (mode 0666)\n"
            "[6] /s/publicKey06.pem: is missing\n"
            "[-1] /s/publicKeysHashHashes.bin: is missing\n");
  EXPECT_TRUE(report.packets[0].ok);
  EXPECT_FALSE(report.packets[1].ok);
  EXPECT_FALSE(report.packets[6].ok);
  EXPECT_TRUE(report.expectedTableHash.isEmpty());  // a public key is missing
  EXPECT_FALSE(report.tableChecked);
}

// In a set of eight the hash file holds the record itself. Both files of packet 3 go, so neither
// can supply its record and the table cannot be compared with all eight.
TEST(KeycheckCheck, TheTableIsCheckedOnlyAgainstEveryPacket) {
  MemorySet set(true, 8);
  set.Write();
  EXPECT_TRUE(set.Check().tableChecked);
  set.Remove(set.packet(3).publicKey);
  set.Remove(set.packet(3).hash);
  const Report report = set.Check();
  EXPECT_FALSE(report.tableChecked);
  EXPECT_TRUE(report.value.isEmpty());
}

// All 25 files of the set, three per packet and the table, lie in this folder, yet the exact
// comparison allows one finding, under -1.
TEST(KeycheckCheck, AFolderProblemIsOneFindingForTheWholeSet) {
  MemorySet set(true, 8);
  set.Write();
  set.FolderProblemAt("/s/", "is a folder writable by others (mode 0777)");
  const Report report = set.Check();
  EXPECT_EQ(Findings(report), "[-1] /s/: is a folder writable by others (mode 0777)\n");
  EXPECT_TRUE(report.value.isEmpty());
}

}  // namespace
