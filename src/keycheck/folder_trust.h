// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// Who could have changed a set behind its owner's back: the owners of its
// files, and every folder on the way from the root to the set's folder. A
// folder that another user may write lets that user replace any file in it,
// whatever the file's own mode; whoever owns a file can rewrite it. Checked
// the way OpenSSH's StrictModes checks a key's path, with Debian's rule for
// user private groups.
#include <string>
#include <vector>

#include <sys/types.h>

#include <QString>

#include "user_names.h"  // UserName, for the owners this unit names

namespace qkg::keycheck {

/// The users whose files and folders are trusted: the one running the
/// check, root, and the one --owner names.
struct TrustedOwners {
  std::vector<uid_t> uids;
  bool Trusts(uid_t uid) const;
};

/// "alice (uid 1000)", or "uid 1000" when the system knows no name.
std::string OwnerText(uid_t uid);

/// The uid that --owner's value names: a user name, or a number. False when
/// no such user is known (a number is taken as it is).
bool LookUpOwner(const QString &user, uid_t *uid);

struct FolderProblem {
  QString folder;       ///< the folder, resolved
  std::string problem;  ///< what is wrong with it, without its name
};

/// Every folder that decides what path (a file of the set) leads to: the
/// folders of its resolved path from "/" down, and the folder of each
/// symbolic link met on the way (with its own folders); a folder that ".."
/// leaves again is not one of them. Problems: a folder owned by an untrusted
/// user; one that anyone untrusted may write (qkg::OtherWriters: by its mode
/// or its ACL, a group counting unless all its members are trusted, a sticky
/// folder excepted). A part that does not exist ends the walk there (the
/// file's own finding says it is missing). Reads the file system, changes
/// nothing.
std::vector<FolderProblem> FolderChainProblems(const QString &path, const TrustedOwners &trusted);

}  // namespace qkg::keycheck
