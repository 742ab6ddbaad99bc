// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "check.h"

#include <algorithm>
#include <map>
#include <set>

#include "digest.h"
#include "file_kind.h"
#include "path_bytes.h"
#include "private_key.h"
#include "public_key.h"
#include "record_hash.h"
#include "secure_file.h"

namespace qkg::keycheck {

namespace {

// Checks a set of key packets on disk against itself and gathers what is wrong as findings in a
// Report. CheckPacketSet hands the work to a Checker, whose Run first reads every packet, then
// settles the common curve, computes the hashes and compares files, key pairs, ciphers and the
// table with them. Each packet has a PacketReport for the caller and a PacketWork for what stays
// inside, both found by the same index. A problem does not end the run: it adds a finding, and
// later steps pass over what could not be read. The set's value is filled in last, and only if the
// report is ok.
QByteArray Bytes(const std::string &s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

std::string Shown(const QString &path) { return ShownPath(path); }

QByteArray Sha256Of(const std::string &data) {
  return Sha256Array(reinterpret_cast<const unsigned char *>(data.data()), static_cast<int>(data.size()));
}

QByteArray Sha384Of(const std::string &data) {
  QByteArray digest(static_cast<qsizetype>(kSha384Size), '\0');
  // A failed digest gives an empty array and not one of zero bytes, so it cannot be taken for a
  // hash.
  if (!Sha384(data.data(), data.size(), reinterpret_cast<unsigned char *>(digest.data()))) return {};
  return digest;
}

// The index of the value most entries hold (the earliest on a tie), or -1
// when no entry has one.
template <typename T>
int MostCommon(const std::vector<T> &values, const std::vector<bool> &known) {
  std::map<T, int> counts;
  for (size_t i = 0; i < values.size(); ++i)
    if (known[i]) ++counts[values[i]];
  int best = -1;
  for (size_t i = 0; i < values.size(); ++i) {
    if (!known[i]) continue;
    // Only a strictly higher count replaces best, which keeps the earliest on a tie: for A, B, B,
    // A both count 2 and index 0 stays.
    if (best < 0 || counts[values[i]] > counts[values[static_cast<size_t>(best)]]) best = static_cast<int>(i);
  }
  return best;
}

// What the checks need to know of one packet but do not put in the report, among it the encrypted
// key and, for signing, the opened one.
struct PacketWork {
  std::string xy;                ///< of the public key
  bool privateReadable = false;  ///< an encrypted key to open
  std::string encryptedDer;
  // Stays false without passwords, without a readable key or with a password that is too long;
  // CheckPair then has nothing to say.
  bool openTried = false;
  // Reported as a wrong password or a damaged key, before openProblem is looked at.
  bool notOpened = false;
  std::string openProblem;
  const Curve *privateCurve = nullptr;
  // The public point that goes with the opened key; CheckPair compares it with xy.
  std::string privateXY;
  PkeyPtr key;  ///< the opened key, kept only for signing
};

// Good for one Run, which moves the report out. It keeps references to the set, the owners and the
// file source, so these must outlive it. Without passwords no private key is opened, and without
// signingKeys no opened key is kept.
class Checker {
 public:
  Checker(const PacketSet &set, PasswordList *passwords, std::string passwordsName,
          const TrustedOwners &trusted, const FileSource &source, std::vector<PkeyPtr> *signingKeys)
      : set_(set),
        passwords_(passwords),
        passwordsName_(std::move(passwordsName)),
        trusted_(trusted),
        source_(source),
        signingKeys_(signingKeys) {
    report_.set = set;
    report_.passwordsChecked = passwords != nullptr;
  }

  // The order matters: the common curve needs all public keys, the record hashes need that curve,
  // and the hash and pair checks look through the other packets to say whose hash or key a file
  // holds instead.
  Report Run() {
    const size_t n = set_.packets.size();
    work_.resize(n);
    if (signingKeys_ != nullptr) {
      // One slot for each packet, whatever the vector held before. CheckPair fills a slot only
      // once the key has proved to match.
      signingKeys_->clear();
      signingKeys_->resize(n);
    }
    CheckFolders();
    // A single private-key file is enough to expect one in every packet. If there is none, the set
    // is checked as public files alone and their absence is no finding.
    report_.privateKeyFiles = std::any_of(set_.packets.begin(), set_.packets.end(), [&](const KeyFiles &p) {
      return source_.examine(p.privateKey).exists;
    });
    if (!report_.privateKeyFiles && passwords_ != nullptr)
      Add(QString::fromStdString(passwordsName_),
          "holds passwords, but the set holds no private-key file to open", -1);
    for (size_t i = 0; i < n; ++i) ReadPacket(static_cast<int>(i));
    SettleCurve();
    for (size_t i = 0; i < n; ++i) ComputeHashes(static_cast<int>(i));
    for (size_t i = 0; i < n; ++i) CheckHashFile(static_cast<int>(i));
    for (size_t i = 0; i < n; ++i) CheckPair(static_cast<int>(i));
    CheckCiphers();
    if (set_.numbered) CheckTable();
    Conclude();
    // The report is a member, which a plain return would copy.
    return std::move(report_);
  }

 private:
  // A packet of -1 marks a finding about the whole set; Conclude sorts these last and counts them
  // against no packet.
  void Add(const QString &file, std::string message, int packet) {
    report_.findings.push_back({file, std::move(message), packet});
  }

  // Reads one file; findings for its state, mode and emptiness. True when
  // its bytes are there to examine.
  bool Load(const QString &path, bool secret, int packet, FileFacts *facts, std::string *bytes) {
    // The facts are filled in as far as they are known even when this returns false, so the report
    // can still show them. Findings on owner or mode do not stop the reading: the bytes are still
    // returned for the other checks.
    facts->path = path;
    SetFile file = source_.read(path);
    // A link's or FIFO's own mode says nothing about a key file.
    facts->modeKnown = file.state == SetFile::State::kRead || file.state == SetFile::State::kTooLarge;
    facts->mode = file.mode;
    facts->sizeKnown = facts->modeKnown;
    facts->size = file.size;
    facts->ownerKnown = file.ownerKnown;
    facts->uid = file.uid;
    // Whoever owns a file can rewrite it, whatever its mode says.
    if (file.ownerKnown && !trusted_.Trusts(file.uid))
      Add(path,
          "is owned by " + OwnerText(file.uid) + ", who can rewrite it; give --owner to trust that user",
          packet);
    if (file.state != SetFile::State::kRead) {
      Add(path, file.problem, packet);
      return false;
    }
    // Set before the test for emptiness, so an empty file is present although Load returns false
    // for it.
    facts->present = true;
    facts->sha256 = Sha256Of(file.bytes);
    // A run killed while it swapped this file left the new one beside it: the
    // set on disk is neither the old run's nor the new one's.
    const QString pending =
        PathFromBytes(QByteArray::fromStdString(PendingReplacementPath(PathBytes(path).constData())));
    const EntryFacts left = source_.examine(pending);
    if (left.exists) {
      // A killed run leaves its own regular file there; anything else at
      // that name was put there by someone else.
      const std::string at = "has " + Shown(pending) +
                             " beside it, at the name a run gives the file that is "
                             "to replace it, but ";
      // The owner is tested before the type, so the last message, that a run was killed, is given
      // only for a regular file of a trusted user.
      if (!trusted_.Trusts(left.uid))
        Add(path, at + "owned by " + OwnerText(left.uid) + ": no killed run of a trusted user left it",
            packet);
      else if (left.type != S_IFREG)
        Add(path, at + FileKindShortWord(left.type) + ": no killed run left it", packet);
      else
        Add(path,
            "was being replaced when a run was killed: " + Shown(pending) +
                " holds the file that was to replace it",
            packet);
    }
    // Private keys are loaded with secret set, the public key, hash and table files without it.
    const std::string modeProblem = AccessProblem(file, secret);
    if (!modeProblem.empty()) Add(path, modeProblem, packet);
    if (file.bytes.empty()) {
      Add(path, "is empty", packet);
      return false;
    }
    *bytes = std::move(file.bytes);
    return true;
  }

  // Each folder that leads to a file of the set, once, whatever number of
  // files are in it.
  void CheckFolders() {
    std::vector<QString> paths;
    for (const KeyFiles &p : set_.packets) paths.insert(paths.end(), {p.privateKey, p.publicKey, p.hash});
    if (set_.numbered) paths.push_back(set_.tableFile);
    std::set<std::string> folders, reported;
    for (const QString &path : paths) {
      // Asks about each folder once: a second file in the same folder is skipped here.
      if (!folders.insert(FolderOf(PathBytes(path).constData())).second) continue;
      for (const FolderProblem &problem : source_.folders(path, trusted_)) {
        // Different folders can share a parent, whose problem would then come up again; folder and
        // problem text together make the key, so two different problems of one folder are both
        // kept.
        if (!reported.insert(PathBytes(problem.folder).toStdString() + "\n" + problem.problem).second)
          continue;
        Add(problem.folder, problem.problem, -1);
      }
    }
  }

  // Reads the three files of packet i and tries its password, but compares nothing yet. It has to
  // be called in index order, because the report is appended and later found by that index.
  void ReadPacket(int i) {
    const KeyFiles &paths = set_.packets[static_cast<size_t>(i)];
    PacketReport packet;
    packet.index = i;
    PacketWork &work = work_[static_cast<size_t>(i)];

    std::string text;
    // Only the path is noted, so that the report can name the file without a finding for its
    // absence.
    if (!report_.privateKeyFiles) {
      packet.privateKey.path = paths.privateKey;
    } else if (Load(paths.privateKey, true, i, &packet.privateKey, &text)) {
      const EncryptedKeyContent key = InspectEncryptedPrivateKey(text);
      if (key.ok()) {
        packet.cipher = key.cipherName;
        work.privateReadable = true;
        work.encryptedDer = key.der;
      } else {
        Add(paths.privateKey, key.problem, i);
      }
    }
    // Each password is wiped as soon as its packet is done with it: here unused, below after the
    // attempt, and also when it was too long or there was no key to open.
    if (passwords_ != nullptr && !report_.privateKeyFiles) {
      passwords_->Wipe(static_cast<size_t>(i));
    } else if (passwords_ != nullptr) {
      if (!PasswordFits(*passwords_, static_cast<size_t>(i))) {
        Add(QString::fromStdString(passwordsName_),
            "line " + std::to_string(i + 1) + " is longer than " + std::to_string(kMaxPasswordBytes) +
                " bytes: no key of the generator is encrypted under it",
            i);
      } else if (work.privateReadable) {
        // The opened key itself is asked for only when the caller wants to sign; otherwise just
        // its curve and point come back.
        const OpenedKey opened = OpenPrivateKey(work.encryptedDer, passwords_->data(static_cast<size_t>(i)),
                                                passwords_->length(static_cast<size_t>(i)),
                                                signingKeys_ != nullptr ? &work.key : nullptr);
        work.openTried = true;
        work.openProblem = opened.problem;
        work.notOpened = opened.notOpened;
        work.privateCurve = opened.curve;
        work.privateXY = opened.xy;
      }
      passwords_->Wipe(static_cast<size_t>(i));
    }

    // The variable text is used again for each file. Load writes it only when it returns true, so
    // after a failure it may still hold the previous file and is not looked at.
    if (Load(paths.publicKey, false, i, &packet.publicKey, &text)) {
      PublicKeyContent key = ReadPublicKeyContent(text);
      // For a curve that is not supported, the name found in the key is still reported.
      packet.curveName = key.curve != nullptr ? key.curve->name : key.curveName;
      // The curve is set only for a key that was read without a problem. The later steps rely on
      // this: a curve that is not null means that work.xy is filled.
      if (key.ok()) {
        packet.curve = key.curve;
        packet.spkiSha256 = Sha256Of(key.der);
        packet.spkiSha384 = Sha384Of(key.der);
        work.xy = std::move(key.xy);
      } else {
        Add(paths.publicKey, key.problem, i);
      }
    }

    if (Load(paths.hash, false, i, &packet.hash, &text)) packet.hashFileContent = Bytes(text);
    report_.packets.push_back(packet);
  }

  // The set's curve is the one most public keys are on; every other one is a
  // finding, as one run makes all its packets on one curve.
  void SettleCurve() {
    std::vector<int> selectors;
    std::vector<bool> known;
    for (const PacketReport &p : report_.packets) {
      // The 0 only keeps the two lists in step; known marks it as no vote.
      selectors.push_back(p.curve != nullptr ? p.curve->selector : 0);
      known.push_back(p.curve != nullptr);
    }
    const int best = MostCommon(selectors, known);
    // No public key could be read, so there is no common curve, and ComputeHashes has no packet to
    // work on.
    if (best < 0) return;
    report_.curve = report_.packets[static_cast<size_t>(best)].curve;
    for (const PacketReport &p : report_.packets) {
      // Curves are compared by address, so each curve must be one shared Curve object. With seven
      // packets on one curve and one on another, only that one gets a finding.
      if (p.curve != nullptr && p.curve != report_.curve)
        Add(p.publicKey.path,
            std::string("is on ") + p.curve->name + ", the rest of the set on " + report_.curve->name,
            p.index);
    }
  }

  // Tests for a numbered set of more than one packet. A numbered set of one counts as no set of
  // eight, and its hash file is held to the plain hash of X||Y.
  bool EightPackets() const { return set_.numbered && set_.packets.size() > 1; }

  void ComputeHashes(int i) {
    PacketReport &p = report_.packets[static_cast<size_t>(i)];
    const std::string &xy = work_[static_cast<size_t>(i)].xy;
    // Without a readable public key all hashes stay empty, which the later checks read as unknown.
    if (p.curve == nullptr) return;
    p.publicKeyHash = Sha256Of(xy);
    p.publicPoint = xy;
    // Uses the curve of the set even for a packet on another curve; SettleCurve has already
    // reported such a packet.
    if (report_.curve != nullptr)
      p.recordHash = RecordHash(report_.curve->selector, reinterpret_cast<const unsigned char *>(xy.data()));
  }

  // What the hash file of packet i must hold: the record hash in a set of
  // eight, the hash of X||Y otherwise. Empty when it cannot be known.
  QByteArray ExpectedHash(int i) const {
    const PacketReport &p = report_.packets[static_cast<size_t>(i)];
    return EightPackets() ? p.recordHash : p.publicKeyHash;
  }

  void CheckHashFile(int i) {
    const PacketReport &p = report_.packets[static_cast<size_t>(i)];
    // Load has already reported a missing or empty file, so a second finding would only repeat it.
    if (!p.hash.present || p.hashFileContent.isEmpty()) return;
    const QByteArray &content = p.hashFileContent;
    if (content.size() != static_cast<qsizetype>(kSha256Size)) {
      Add(p.hash.path,
          "holds " + std::to_string(content.size()) + " bytes, not " + std::to_string(kSha256Size), i);
      return;
    }
    const QByteArray expected = ExpectedHash(i);
    // An empty expectation means that the public key could not be read, which has its own finding.
    if (expected.isEmpty() || content == expected) return;
    std::string message = "does not hold the " + std::string(EightPackets() ? "record hash" : "hash") +
                          " of " + Shown(p.publicKey.path);
    // Looks for files that were swapped. The content has its full length here, so it cannot match
    // the empty expectation of a packet whose key was not read.
    for (const PacketReport &other : report_.packets) {
      if (other.index != i && content == ExpectedHash(other.index)) {
        message += "; it holds that of " + Shown(other.publicKey.path);
        break;
      }
    }
    if (EightPackets() && content == p.publicKeyHash)
      message +=
          "; it holds the plain hash of X||Y, which the generator replaces with the record "
          "hash in a set of eight: the run that wrote it did not finish";
    else if (set_.numbered && !EightPackets() && content == p.recordHash)
      message +=
          "; it holds the record hash a set of eight writes there: are the files of "
          "packets 01 to 07 missing?";
    Add(p.hash.path, message, i);
  }

  // Gives the first reason that applies and stops, since each test makes sense only if the ones
  // before it passed: a key that did not open has no curve or point to compare.
  void CheckPair(int i) {
    PacketReport &p = report_.packets[static_cast<size_t>(i)];
    const PacketWork &work = work_[static_cast<size_t>(i)];
    if (!work.openTried) return;
    if (work.notOpened) {
      Add(p.privateKey.path,
          "does not open with the password on line " + std::to_string(i + 1) + " of " + passwordsName_ +
              " (a wrong password, or a damaged key)",
          i);
      return;
    }
    if (!work.openProblem.empty()) {
      Add(p.privateKey.path, work.openProblem, i);
      return;
    }
    if (p.curve == nullptr) return;  // the public key's own finding says why
    if (work.privateCurve != p.curve) {
      Add(p.privateKey.path,
          std::string("is on ") + work.privateCurve->name + ", its public key " + Shown(p.publicKey.path) +
              " on " + p.curve->name,
          i);
      return;
    }
    // The points decide whether the two keys belong together; on a mismatch the other packets are
    // searched for the one whose public key does fit.
    if (work.privateXY != work.xy) {
      std::string message = "is not the private key of " + Shown(p.publicKey.path);
      for (const PacketReport &other : report_.packets) {
        if (other.index != i && work_[static_cast<size_t>(other.index)].xy == work.privateXY) {
          message += "; it is that of " + Shown(other.publicKey.path);
          break;
        }
      }
      Add(p.privateKey.path, message, i);
      return;
    }
    // Means more than that the password worked: the key is also on the same curve as the public
    // key and has the same point.
    p.opened = true;
    // Handing the key over only here keeps a key that does not match its public key away from
    // signing.
    if (signingKeys_ != nullptr)
      (*signingKeys_)[static_cast<size_t>(i)] = std::move(work_[static_cast<size_t>(i)].key);
  }

  // One run encrypts all its private keys with one cipher.
  void CheckCiphers() {
    std::vector<std::string> ciphers;
    std::vector<bool> known;
    for (const PacketReport &p : report_.packets) {
      ciphers.push_back(p.cipher);
      // An empty name means that the key was not read, so it neither votes nor is compared.
      known.push_back(!p.cipher.empty());
    }
    const int best = MostCommon(ciphers, known);
    // No private key was read, as in a set of public files alone.
    if (best < 0) return;
    const std::string &common = ciphers[static_cast<size_t>(best)];
    for (const PacketReport &p : report_.packets) {
      if (!p.cipher.empty() && p.cipher != common)
        Add(p.privateKey.path,
            "is encrypted with " + p.cipher + ", the rest of the set with " + common +
                ": packets of different runs",
            p.index);
    }
  }

  void CheckTable() {
    std::string text;
    if (Load(set_.tableFile, false, -1, &report_.tableFile, &text)) report_.tableFileContent = Bytes(text);
    QList<QByteArray> records;
    for (const PacketReport &p : report_.packets)
      if (!p.recordHash.isEmpty()) records.append(p.recordHash);
    // One packet without a record hash makes the counts differ, 7 against 8 for example. The table
    // hash covers all packets in order, so it is then left uncomputed and not taken over the rest.
    const bool computable = records.size() == static_cast<qsizetype>(report_.packets.size());
    if (computable) report_.expectedTableHash = TableHash(records);
    if (report_.tableFileContent.isEmpty()) return;
    if (report_.tableFileContent.size() != static_cast<qsizetype>(kSha256Size)) {
      Add(set_.tableFile,
          "holds " + std::to_string(report_.tableFileContent.size()) + " bytes, not " +
              std::to_string(kSha256Size),
          -1);
      return;
    }
    // True only after a real comparison, so a table hash that could not be computed does not pass
    // for a matching one.
    report_.tableChecked = computable && report_.tableFileContent == report_.expectedTableHash;
    if (computable && report_.tableFileContent != report_.expectedTableHash) {
      // A set of one is called packets 00, a larger one 00 to its last index.
      const std::string last = PacketIndexText(static_cast<int>(report_.packets.size()) - 1).toStdString();
      Add(set_.tableFile,
          "does not hold the table hash of packets 00" + (last == "00" ? std::string() : " to " + last) +
              ", computed from their public keys in packet order",
          -1);
    }
  }

  void Conclude() {
    // The sort is stable, so the findings of one packet stay in the order in which the checks made
    // them.
    std::stable_sort(
        report_.findings.begin(), report_.findings.end(), [](const Finding &a, const Finding &b) {
          const unsigned ka = static_cast<unsigned>(a.packet), kb = static_cast<unsigned>(b.packet);
          return ka < kb;  // -1 becomes the largest: set-wide findings last
        });
    // A packet is ok when no finding carries its index; a problem of a folder or of the table does
    // not count against it.
    for (PacketReport &p : report_.packets) {
      p.ok = std::none_of(report_.findings.begin(), report_.findings.end(),
                          [&](const Finding &f) { return f.packet == p.index; });
    }
    // With a problem anywhere no value is given out, so a caller cannot take one from a set that
    // failed.
    if (!report_.ok()) return;
    if (set_.numbered && !report_.tableChecked) {
      // Never reached when every file was read; a value is only ever the
      // one checked against every packet.
      Add(set_.tableFile, "could not be checked against every packet", -1);
      return;
    }
    if (set_.numbered) {
      report_.value = report_.tableFileContent;
      report_.valueFile = set_.tableFile;
    } else {
      // A set that is not numbered has its value in the hash file of its first packet, which
      // CheckHashFile compared with the public key.
      report_.value = report_.packets[0].hashFileContent;
      report_.valueFile = report_.packets[0].hash.path;
    }
  }

  const PacketSet &set_;
  PasswordList *passwords_;
  std::string passwordsName_;
  const TrustedOwners &trusted_;
  const FileSource &source_;
  std::vector<PkeyPtr> *signingKeys_;
  Report report_;
  // Sized once at the start of Run and indexed like report_.packets.
  std::vector<PacketWork> work_;
};

}  // namespace

// Pass null passwords to check without opening private keys; otherwise each packet's line is wiped
// during the run, so the list cannot be used a second time. Pass null signingKeys to have no
// opened key kept.
Report CheckPacketSet(const PacketSet &set, PasswordList *passwords, const std::string &passwordsName,
                      const TrustedOwners &trusted, const FileSource &source,
                      std::vector<PkeyPtr> *signingKeys) {
  return Checker(set, passwords, passwordsName, trusted, source, signingKeys).Run();
}

}  // namespace qkg::keycheck
