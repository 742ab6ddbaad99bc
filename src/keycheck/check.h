// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The checks of a packet set, as one pure-ish pass: every file is read once
// through a file source, every finding names its file, and the value to
// program is set only when no finding was made.
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include <QByteArray>
#include <QString>

#include "curves.h"
#include "file.h"
#include "password_list.h"
#include "set.h"

namespace qkg::keycheck {

struct Finding {
  QString file;         ///< the file (or folder) it is about
  std::string message;  ///< what is wrong, without the file name
  int packet = -1;      ///< packet index, or -1 for the set as a whole
};

struct FileFacts {
  QString path;
  bool present = false;  ///< read in full as a regular file
  bool modeKnown = false;
  mode_t mode = 0;
};

struct PacketReport {
  int index = 0;
  FileFacts privateKey, publicKey, hash;
  const Curve *curve = nullptr;  ///< of its public key; null when unreadable
  QByteArray publicKeyHash;      ///< SHA-256 of X||Y, when the public key was read
  QByteArray recordHash;         ///< record hash under the set's curve (numbered sets)
  QByteArray hashFileContent;    ///< when the hash file was read
  std::string cipher;            ///< of the private key, when it could be examined
  bool opened = false;           ///< decrypted with its password and found its public key's pair
  bool ok = false;               ///< no finding is about this packet
};

struct Report {
  PacketSet set;
  const Curve *curve = nullptr;  ///< the set's curve: that of most of its public keys
  bool passwordsChecked = false;
  std::vector<PacketReport> packets;
  FileFacts tableFile;              ///< numbered sets
  QByteArray tableFileContent;      ///< when read
  QByteArray expectedTableHash;     ///< from the public keys, when all were read
  std::vector<Finding> findings;    ///< by packet, then the set-wide ones
  QByteArray value;                 ///< the value to program; empty when any finding
  QString valueFile;                ///< the file that holds it
  bool ok() const { return findings.empty(); }
};

using FileSource = std::function<SetFile(const QString &)>;

/// Checks the set. passwords: null, or one password per packet (checked by
/// the caller), each wiped once used; passwordsName names their source in
/// findings. Reads every file through read.
Report CheckPacketSet(const PacketSet &set, PasswordList *passwords, const std::string &passwordsName,
                      const FileSource &read = ReadSetFile);

/// Two digits for a numbered set's packet index ("03").
QString PacketIndexText(int index);

}  // namespace qkg::keycheck
