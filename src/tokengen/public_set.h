// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The public set of a token run as one unit: the public keys, the hash
// files and the table hash under the generator's names and modes, no
// private-key file. Planned and checked before any object is made, made in
// full, then placed together by the engine's staged writer.
#include <memory>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

#include "curves.h"
#include "file_names.h"
#include "folder_locks.h"
#include "output_plan.h"
#include "secure_file.h"

namespace qkg::tokengen {

class PublicSet {
 public:
  PublicSet() = default;
  ~PublicSet();
  PublicSet(const PublicSet &) = delete;
  PublicSet &operator=(const PublicSet &) = delete;

  /// The files of packets packets in folder (numbered names, and the table
  /// hash file). Pure.
  void Name(const QString &folder, int packets);
  /// Checks the plan by the key set's rules (no two entries one file, only
  /// regular files or nothing at the names, nothing foreign at the writer's
  /// hidden names), refuses any file of the set that is there already (a set
  /// whose keys are in a token is never written over), and holds and locks
  /// the folder as the generator does. False with *error.
  bool Hold(std::string *error);

  /// Makes every file from the points (X||Y, in packet order) and places
  /// them together, the table hash last; *value gets the table hash. False
  /// with *error: then no file of the set is placed, unless *placedSome (the
  /// placing itself failed, or the folder's flush after it): then some or
  /// all of the files are in place.
  bool Write(const Curve &curve, const std::vector<std::string> &points, QByteArray *value, bool *placedSome,
             std::string *error);

  int packets() const { return static_cast<int>(packets_.size()); }
  const KeyFiles &packet(int index) const { return packets_[static_cast<size_t>(index)]; }
  const QString &table() const { return table_; }
  /// Every file, in placement order.
  const std::vector<PlannedFile> &plan() const { return plan_; }

 private:
  std::vector<KeyFiles> packets_;  // privateKey left empty
  QString table_;
  std::vector<PlannedFile> plan_;
  FolderLocks locks_;
  std::unique_ptr<WriteSession> writes_;  // the targets bound to the held folder, from Hold on
};

}  // namespace qkg::tokengen
