// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "staged_files.h"

#include <cerrno>
#include <cstdlib>
#include <set>
#include <utility>

#include <sys/stat.h>

#include <openssl/crypto.h>

#include "signals_held.h"
#include "write_session.h"

namespace qkg {

namespace {

// A run ends through exit() on a failure, which unwinds no stack: the files of
// the set that is making files then go here (named ones would stay).
void DropInstalledStage() {
  const WriteSession *session = WriteSession::Installed();
  if (session != nullptr && session->stage() != nullptr) session->stage()->Discard();
}

}  // namespace

// Entries are filled even for a set that is then refused, so that PlaceAll can still name the
// first target in its failure.
StagedFiles::StagedFiles(std::vector<std::string> targets) {
  for (std::string &target : targets) entries_.push_back({std::move(target), nullptr, 0, {}});
  WriteSession *session = WriteSession::Installed();
  if (session == nullptr || session->stage_ != nullptr) return;
  session->stage_ = this;
  active_ = true;
  // Registered once per process, however many sets follow: the handler looks up the set installed
  // at exit and holds no pointer to this one.
  static const bool registered = std::atexit(DropInstalledStage) == 0;
  (void)registered;
}

StagedFiles::~StagedFiles() { Discard(); }

void StagedFiles::Discard() {
  WriteSession *session = WriteSession::Installed();
  // Only the set that was installed may clear the session's pointer; a refused second set going
  // out of scope must leave the first one in charge.
  if (active_ && session != nullptr && session->stage_ == this) session->stage_ = nullptr;
  active_ = false;
  for (Entry &entry : entries_) Drop(entry);
}

WriteResult StagedFiles::MakeFile(Entry &entry) {
  // Cleared first, so that after a failure the entry has neither a file nor kept content, and Made
  // and Content report nothing for it.
  entry.kept = false;
  auto file = std::make_unique<FileReplacement>();
  if (!file->Create(entry.target.c_str())) return WriteResult::kOpenFailed;
  if (!file->Write(entry.content.data(), entry.content.size())) return WriteResult::kWriteFailed;
  file->StartWriteBack();
  // Handed over only after the whole content was written: a non-null file in an entry is never a
  // partial one.
  entry.file = std::move(file);
  return WriteResult::kOk;
}

void StagedFiles::Drop(Entry &entry) {
  entry.file.reset();
  entry.kept = false;
  // Wiped before clear(), which only sets the length to zero and would leave the bytes in the
  // buffer.
  OPENSSL_cleanse(&entry.content[0], entry.content.size());
  entry.content.clear();
}

// The pointer is to the entry's own string: a later Make of the target changes what it shows, and
// Discard or a successful PlaceAll empties it.
const std::string *StagedFiles::Content(const std::string &target) const {
  for (const Entry &entry : entries_)
    if (entry.target == target && (entry.file || entry.kept)) return &entry.content;
  return nullptr;
}

void StagedFiles::Defer(const std::string &target) {
  for (Entry &entry : entries_)
    if (entry.target == target) entry.defer = true;
}

bool StagedFiles::Made(const std::string &target) const {
  for (const Entry &entry : entries_)
    if (entry.target == target && (entry.file || entry.kept)) return true;
  return false;
}

// Kept content does not count here, so a deferred target can be Made and still give -1.
int StagedFiles::Descriptor(const std::string &target) const {
  for (const Entry &entry : entries_)
    if (entry.target == target && entry.file) return entry.file->descriptor();
  return -1;
}

WriteResult StagedFiles::Make(const std::string &target, const void *data, size_t size, mode_t finalMode) {
  if (!active_) {
    errno = EBUSY;  // a second set, or one outside any session
    return WriteResult::kOpenFailed;
  }
  for (Entry &entry : entries_) {
    // Paths are compared as text: "./a.pem" does not match a set given "a.pem" and ends in EPERM.
    if (entry.target != target) continue;
    // A file written again keeps only its last content; the earlier new
    // file goes first, so that a named one frees its hidden name.
    Drop(entry);
    entry.content.assign(static_cast<const char *>(data), size);
    // Only remembered here; PlaceAll applies it just before the flush.
    entry.mode = finalMode;
    if (entry.defer) {
      // Deferring lasts for one Make. With b deferred, "first" is only kept; the next Make drops
      // it and writes "final b" to a file.
      entry.defer = false;
      entry.kept = true;
      return WriteResult::kOk;
    }
    return MakeFile(entry);
  }
  errno = EPERM;  // not a file of this set
  return WriteResult::kOpenFailed;
}

// Works in two passes, so that whatever can fail while making, setting modes or flushing does so
// before the first target changes. A failure in the second pass returns with the earlier targets
// already placed.
bool StagedFiles::PlaceAll(Failure *failure, std::vector<std::string> *foldersWithoutPermissions,
                           const std::function<bool()> &beforePlacing) {
  const auto fail = [failure](Failure::Step step, const std::string &path) {
    failure->step = step;
    failure->path = path;
    failure->error = errno;
    return false;
  };
  if (!active_) {
    errno = EBUSY;
    return fail(Failure::kMake, entries_.empty() ? std::string() : entries_.front().target);
  }
  std::set<std::string> noPermissions;
  for (Entry &entry : entries_) {
    // Deferred and never made again: made now, with the content it was given.
    if (entry.kept && MakeFile(entry) != WriteResult::kOk) return fail(Failure::kMake, entry.target);
    // A target that was never made is passed over, not reported as a failure.
    if (!entry.file) continue;
    if (!entry.file->SetFinalMode(entry.mode)) return fail(Failure::kMode, entry.target);
    if (!entry.file->Flush()) return fail(Failure::kSync, entry.target);
    const std::string folder = FolderOf(entry.target.c_str());
    if (entry.file->KeepsNoPermissions() && noPermissions.insert(folder).second)
      foldersWithoutPermissions->push_back(folder);
  }
  if (beforePlacing && !beforePlacing()) {
    // A stop is no system error, so the failure carries 0 and not a leftover errno.
    errno = 0;
    return fail(Failure::kStopped, std::string());
  }
  // Only SIGKILL can stop the placing half-way now.
  SignalsHeld held;
  // Device and inode identify a folder however its path is spelled. The file pointer is borrowed
  // from an entry, which therefore must not be dropped before the folders are flushed.
  struct Folder {
    dev_t device;
    ino_t inode;
    const FileReplacement *file;
  };
  std::vector<Folder> folders;
  for (Entry &entry : entries_) {
    if (!entry.file) continue;
    if (!entry.file->Place()) return fail(Failure::kPlace, entry.target);
    struct stat st;
    if (fstat(entry.file->folder(), &st) != 0)
      return fail(Failure::kSyncFolder, FolderOf(entry.target.c_str()));
    bool known = false;
    for (const Folder &f : folders) known = known || (f.device == st.st_dev && f.inode == st.st_ino);
    if (!known) folders.push_back({st.st_dev, st.st_ino, entry.file.get()});
  }
  // Runs after the last Place, so one flush covers all new names in a folder: a.pem and b.bin side
  // by side need one, not two.
  for (const Folder &folder : folders) {
    if (!folder.file->SyncItsFolder())
      return fail(Failure::kSyncFolder, FolderOf(folder.file->target().c_str()));
  }
  for (Entry &entry : entries_) Drop(entry);
  return true;
}

}  // namespace qkg
