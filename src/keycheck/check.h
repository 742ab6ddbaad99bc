// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The checks of a packet set, as one pure-ish pass: every file is read once
// and every other question to the file system (what else is beside a file,
// who may write its folders) is asked through the file source; every
// finding names its file, and the value to program is set only when no
// finding was made.
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include <QByteArray>
#include <QString>

#include "curves.h"
#include "file.h"
#include "folder_trust.h"
#include "ossl_ptr.h"
#include "password_list.h"
#include "set.h"

namespace qkg::keycheck {

struct Finding {
  QString file;          ///< the file (or folder) it is about
  std::string message;   ///< what is wrong, without the file name
  int packet = -1;       ///< packet index, or -1 for the set as a whole
  bool readout = false;  ///< about a device's readout, not about a file of the set
};

struct FileFacts {
  QString path;
  bool present = false;  ///< read in full as a regular file
  bool modeKnown = false;
  mode_t mode = 0;
  bool sizeKnown = false;
  off_t size = 0;
  bool ownerKnown = false;
  uid_t uid = 0;
  QByteArray sha256;  ///< of the whole file, when read
};

struct PacketReport {
  int index = 0;
  FileFacts privateKey, publicKey, hash;
  const Curve *curve = nullptr;  ///< of its public key; null when unreadable
  std::string curveName;         ///< the curve its public key is on, when known, whatever curve->name says
  QByteArray publicKeyHash;      ///< SHA-256 of X||Y, when the public key was read
  std::string publicPoint;       ///< X||Y, when the public key was read
  QByteArray recordHash;         ///< record hash under the set's curve, when the public key was read
  QByteArray spkiSha256;         ///< SHA-256 of its DER SubjectPublicKeyInfo, when read
  QByteArray spkiSha384;         ///< SHA-384 of the same
  QByteArray hashFileContent;    ///< when the hash file was read
  std::string cipher;            ///< of the private key, when it could be examined
  bool opened = false;           ///< decrypted with its password and found its public key's pair
  bool ok = false;               ///< no finding is about this packet
};

/// The pairs of a set as checked in a token (--token).
struct TokenPairs {
  bool checked = false;  ///< the token was reached and its objects looked at
  std::string uri;       ///< as given
  std::string token;     ///< which token, for people
  std::string prefix;    ///< the label prefix of the set's objects
  struct Key {
    int index = 0;
    bool found = false;       ///< one private key pairs with the file's public key
    std::string label, id;    ///< of that key (id in hex)
    bool attributes = false;  ///< sensitive, never extractable, local, sign-only
    bool signature = false;   ///< it signed a fresh challenge that verifies
  };
  std::vector<Key> keys;            ///< by packet
  std::vector<std::string> strays;  ///< objects of the prefix that no file names
};

struct Report {
  PacketSet set;
  const Curve *curve = nullptr;  ///< the set's curve: that of most of its public keys
  bool passwordsChecked = false;
  /// False for a public set: none of its private-key files is there (the
  /// private keys are kept elsewhere, in a token). Its public keys, hashes
  /// and table are checked as ever; its pairs are not.
  bool privateKeyFiles = true;
  TokenPairs token;  ///< with --token
  std::vector<PacketReport> packets;
  FileFacts tableFile;                   ///< numbered sets
  QByteArray tableFileContent;           ///< when read
  QByteArray expectedTableHash;          ///< from the public keys, when all were read
  bool tableChecked = false;             ///< the table file was compared with all packets' records
  std::vector<Finding> findings;         ///< by packet, then the set-wide ones
  QByteArray value;                      ///< the value to program; empty when any finding
  QString valueFile;                     ///< the file that holds it, or the public key it is computed from
  ValueKind valueKind = ValueKind::kXy;  ///< which value it is
  int valuePacket = -1;  ///< the packet it is of, when one was asked for or the set has one key
  bool ok() const { return findings.empty(); }
};

/// Everything the check asks the file system.
struct FileSource {
  /// A file of the set, in full.
  std::function<SetFile(const QString &)> read = ReadSetFile;
  /// What is at a path (not followed): a killed run's leftover.
  std::function<EntryFacts(const QString &)> examine = ExamineEntry;
  /// The problems of the folders that lead to a file of the set.
  std::function<std::vector<FolderProblem>(const QString &, const TrustedOwners &)> folders =
      FolderChainProblems;
};

/// Checks the set. passwords: null, or one password per packet (checked by
/// the caller), each wiped once used; passwordsName names their source in
/// findings. A file or folder owned by a user trusted does not hold is a
/// finding. Asks the file system only through source. When signingKeys is
/// not null (and passwords are given), it receives one entry per packet: the
/// opened private key of each packet found to be the pair of its public key,
/// null for the others.
Report CheckPacketSet(const PacketSet &set, PasswordList *passwords, const std::string &passwordsName,
                      const TrustedOwners &trusted, const FileSource &source = FileSource(),
                      std::vector<PkeyPtr> *signingKeys = nullptr);

}  // namespace qkg::keycheck
