// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The run's output files as one list, each entry typed by what it holds and
// its packet, and the same-file rule both programs judge a set by. The checks
// and locks only the writing programs take are in outputs/.
#include <string>
#include <vector>

#include <QString>

namespace qkg {

/// What a planned file holds (as leveldb's FileType says what a file is).
enum class PlannedKind { kPublicKey, kPrivateKey, kKeyHash, kTableHash, kRandomData };

/// One file the run will write.
struct PlannedFile {
  PlannedFile(PlannedKind kind, int packet, const QString &path);

  PlannedKind kind;
  /// The packet index its name carries in a numbered run; -1 for a single
  /// run's key files, the table hash and the random data.
  int packet;
  QString path;        ///< as the run was given it, for messages
  std::string target;  ///< path in bytes (PathBytes), exactly as the writer is given it:
                       ///< the one name the writer's bindings and the staged set know it by
  /// What it holds, for messages ("private key file of packet 3").
  QString role() const;
};

/// The entry of kind and packet, or null when the plan has none.
const PlannedFile *FindPlanned(const std::vector<PlannedFile> &plan, PlannedKind kind, int packet = -1);

/// What a run writes, as the run state says it.
struct OutputSettings {
  bool keys = false;                    ///< key packets are made
  bool numbered = false;                ///< the names carry a packet index; a table hash file follows
  int packets = 1;                      ///< number of packets of a numbered run
  QString publicKey, privateKey, hash;  ///< the three base paths
  bool random = false;                  ///< random data is written
  QString randomPath;
};

/// Every file of the run, in placement order: per packet the public key,
/// private key and hash file (numbered names where the run is numbered), then
/// the table hash file of a numbered run, then the random-data file. Pure.
/// Whoever needs one file asks FindPlanned for its kind and packet.
std::vector<PlannedFile> PlanOutputFiles(const OutputSettings &settings);

/// Where path (bytes as PathBytes gives them) leads, relative to the working folder: an absolute path with
/// every symbolic link of its longest existing part resolved, and ".", ".."
/// and doubled "/" taken out of the rest; a trailing "/" stays. Reads the file
/// system, changes nothing.
QString CanonicalOutputPath(const QString &path);

/// What is wrong with a plan, if anything.
struct PlanFinding {
  enum Kind { kNone, kSameFile, kNotRegular, kPendingName };
  Kind kind = kNone;
  size_t first = 0;   ///< index of the entry concerned (the earlier one of two)
  size_t second = 0;  ///< kSameFile: the later entry that is the same file
  QString what;       ///< kNotRegular, kPendingName: what is there ("a symbolic link", ...)
};

/// The first entry, in plan order, that is one file with an earlier entry:
/// the same existing file (device and inode, so hard links count) or, for
/// files not there yet, the same CanonicalOutputPath; with judgeKind, also
/// the first that exists as anything but a regular file (tested without
/// following a link, so no FIFO or device is ever opened), whichever comes
/// first. Entry i is looked at in the folder open at folders[i] (a
/// descriptor of that entry's folder itself) by its last component, where
/// folders[i] is given and not -1: nothing of such an entry is looked up by
/// its path (a file not there yet is where the folder the descriptor holds
/// is now); the others by their paths. Reads the file system, changes
/// nothing.
PlanFinding ScanOutputPlan(const std::vector<PlannedFile> &plan, const std::vector<int> &folders,
                           bool judgeKind);

/// ScanOutputPlan by the paths, the same-file rule alone: only kNone or
/// kSameFile. What is at the paths is not judged otherwise.
PlanFinding FindSameFile(const std::vector<PlannedFile> &plan);

/// Whether a and b are one file by that rule.
bool SameOutputFile(const QString &a, const QString &b);

}  // namespace qkg
