// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "public_set.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "digest.h"
#include "ec_point.h"
#include "key_encoding.h"
#include "path_bytes.h"
#include "plan_checks.h"
#include "record_hash.h"
#include "secure_file.h"

namespace qkg::tokengen {

namespace {

// The key set's message without its "Error: " and line end.
std::string Plain(const QString &message) {
  std::string text = message.toStdString();
  // Searching backwards from position 0 can match only at the start, so "Error: " further inside
  // the text stays. The 7 is the length of that prefix.
  if (text.rfind("Error: ", 0) == 0) text.erase(0, 7);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

// Members go in reverse order of their declaration, so the write session ends before locks_ goes.
PublicSet::~PublicSet() = default;

// Builds the lists that Hold and Write work from, so it has to come before both; it can be called
// again, as the lists start empty. Each packet gives two entries and the table one more: eight
// packets make 17. No file is touched.
void PublicSet::Name(const QString &folder, int packets) {
  const QString base = folder.endsWith('/') ? folder : folder + "/";
  const KeyFiles names = DefaultKeyFiles(base);
  packets_.clear();
  plan_.clear();
  for (int i = 0; i < packets; ++i) {
    KeyFiles files = NumberedKeyFiles(names, i);
    // The private key stays in the token, so its file name is dropped and the plan gets no entry
    // for it.
    files.privateKey.clear();
    packets_.push_back(files);
    plan_.emplace_back(PlannedKind::kPublicKey, i, files.publicKey);
    plan_.emplace_back(PlannedKind::kKeyHash, i, files.hash);
  }
  table_ = TableHashFileName(names.hash);
  // The index -1 stands for no packet. This entry has to stay last, since the plan's order is the
  // order of placement.
  plan_.emplace_back(PlannedKind::kTableHash, -1, table_);
}

// The plan and the existing files are looked at before anything is locked, so a plain refusal
// takes no lock. The hidden names are looked at again under the locks, and only then is the write
// session opened.
bool PublicSet::Hold(std::string *error) {
  const PlanFinding finding = CheckOutputPlan(plan_);
  if (finding.kind != PlanFinding::kNone) {
    *error = Plain(PlanFindingMessage(plan_, finding));
    return false;
  }
  for (const PlannedFile &file : plan_) {
    struct stat st;
    // lstat does not follow links, so a symbolic link at the name counts as a file that is there,
    // even when it points to nothing.
    if (lstat(PathBytes(file.path).constData(), &st) == 0) {
      *error = "the " + file.role().toStdString() + " (" + ShownPath(file.path) +
               ") is there already; a set whose private keys are in a token is never written over: "
               "give another --folder";
      return false;
    }
  }
  LockOutcome outcome = LockOutputFolders(plan_);
  if (!outcome.ok) {
    *error = Plain(LockFailureMessage(outcome));
    return false;
  }
  for (size_t i = 0; i < plan_.size(); ++i) {
    // folders runs parallel to plan_, with one descriptor for each entry and a negative one where
    // there is no folder.
    if (outcome.folders[i] < 0) {
      *error = "the folder of " + ShownPath(plan_[i].path) + " does not exist; create it first";
      return false;
    }
  }
  // Another run may have left something at a hidden name since the first look.
  const PlanFinding pending = CheckPendingNames(plan_, outcome.folders);
  if (pending.kind != PlanFinding::kNone) {
    *error = Plain(PlanFindingMessage(plan_, pending));
    return false;
  }
  // Moved into the object so that the locks last beyond this call and cover the later Write.
  locks_ = std::move(outcome.locks);
  writes_ = std::make_unique<WriteSession>();
  if (!writes_->installed()) {
    *error = "another set is being written in this process";
    return false;
  }
  // Ties each target to the very folder that was locked and checked above.
  for (size_t i = 0; i < plan_.size(); ++i) writes_->BindTarget(plan_[i].target, outcome.folders[i]);
  return true;
}

// Needs Name and a successful Hold first. All files are staged and checked before the first is
// placed, so every failure up to PlaceAll leaves *placedSome false. points[i] belongs to
// packets_[i], so there must be no more points than packets.
bool PublicSet::Write(const Curve &curve, const std::vector<std::string> &points, QByteArray *value,
                      bool *placedSome, std::string *error) {
  *placedSome = false;
  std::vector<std::string> targets;
  for (const PlannedFile &file : plan_) targets.push_back(file.target);
  StagedFiles set(targets);
  // Only a set staged in the held folders' session: else the writes below
  // would go straight into place.
  if (!writes_ || !set.active()) {
    *error = "the set's folder is not held for writing";
    return false;
  }
  auto make = [&](const QString &path, const std::string &bytes, mode_t mode) {
    if (ReplaceFile(PathBytes(path).constData(), bytes.data(), bytes.size(), mode) == WriteResult::kOk)
      return true;
    *error = "making " + ShownPath(path) + " fails: " + strerror(errno);
    return false;
  };
  QList<QByteArray> records;
  // True for any count above one; it picks which of the two hashes goes into the hash files.
  const bool eight = points.size() > 1;
  for (size_t i = 0; i < points.size(); ++i) {
    const KeyFiles &files = packets_[i];
    std::string pem, readBack;
    if (!PublicKeyPem(curve, points[i], &pem)) {
      *error = "the public key of packet " + std::to_string(i) + " cannot be encoded";
      return false;
    }
    // What goes into the file must read back as the token's point.
    if (!RecognisedPublicPointInPem(pem, curve, &readBack) || readBack != points[i]) {
      *error = "the public key file of packet " + std::to_string(i) + " does not read back as its point";
      return false;
    }
    const auto *xy = reinterpret_cast<const unsigned char *>(points[i].data());
    const QByteArray record = RecordHash(curve.selector, xy);
    unsigned char plain[kSha256Size];
    // Both hashes are made whatever the size of the set, as the table hash below is built from the
    // records even for a single packet.
    if (record.size() != static_cast<qsizetype>(kSha256Size) || !Sha256(xy, points[i].size(), plain)) {
      *error = "SHA-256 is refused by the library";
      return false;
    }
    records.append(record);
    // A set of eight binds each packet by its record hash; a set of one
    // holds the hash of X||Y, as the generator writes them.
    const std::string hash =
        eight ? record.toStdString() : std::string(reinterpret_cast<char *>(plain), sizeof plain);
    if (!make(files.publicKey, pem, kPublicKeyMode) || !make(files.hash, hash, kKeyHashMode)) return false;
  }
  // The records are in packet order, and another order would be another input to the hash. The
  // caller gets the table hash only once every file is in place.
  const QByteArray table = TableHash(records);
  if (table.size() != static_cast<qsizetype>(kSha256Size)) {
    *error = "SHA-256 is refused by the library";
    return false;
  }
  if (!make(table_, table.toStdString(), kTableHashMode)) return false;
  // Each planned file must have been made before any is placed. With seven points for eight
  // packets, for instance, the files of the last packet are missing and the set stops here.
  for (const std::string &target : targets) {
    if (!set.Made(target)) {
      *error = "the file " + target + " was not made";
      return false;
    }
  }
  StagedFiles::Failure failure;
  std::vector<std::string> withoutPermissions;
  if (!set.PlaceAll(&failure, &withoutPermissions)) {
    // A failed sync comes before the first file gets its name, so the caller may still undo the
    // run. After the other two steps files may be visible, and *placedSome tells the caller not to
    // destroy their keys.
    const char *what = failure.step == StagedFiles::Failure::kSync    ? "flushing"
                       : failure.step == StagedFiles::Failure::kPlace ? "placing"
                                                                      : "flushing the folder";
    *placedSome = failure.step != StagedFiles::Failure::kSync;
    *error = std::string(what) + " " + failure.path + " fails: " + strerror(failure.error);
    return false;
  }
  *value = table;
  return true;
}

}  // namespace qkg::tokengen
