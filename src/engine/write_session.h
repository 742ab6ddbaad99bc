// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The writer's state of one run: the folders its targets are bound to and
// the staged set that is making its files. Installed while it lives; the
// writers (ReplaceFile, FileReplacement) consult the installed one, and with
// none installed they write at once, each target looked up by its path.
#include <map>
#include <string>

namespace qkg {

class StagedFiles;

class WriteSession {
 public:
  /// Installs the session. One at a time: one made while another is
  /// installed is not installed (installed() is false), and neither its
  /// bindings nor a set staged in it are ever used.
  WriteSession();
  /// Uninstalls it; the folders bound stay their holders'.
  ~WriteSession();
  WriteSession(const WriteSession &) = delete;
  WriteSession &operator=(const WriteSession &) = delete;

  bool installed() const;
  /// From now on every write of the file at path is made in the folder open
  /// at folderFd (a descriptor of the folder itself) under path's last
  /// component: the folders named in path are not looked up again. folderFd
  /// stays the caller's and must stay open while path is written. Binding a
  /// path again replaces its folder.
  void BindTarget(const std::string &path, int folderFd);
  /// The folder bound to path, or -1.
  int BoundFolder(const std::string &path) const;

  /// The installed session, or null.
  static WriteSession *Installed();
  /// The staged set of the installed session, or null (StagedFiles sets it).
  StagedFiles *stage() const { return stage_; }

 private:
  friend class StagedFiles;
  std::map<std::string, int> targets_;  // target path -> bound folder
  StagedFiles *stage_ = nullptr;
};

}  // namespace qkg
