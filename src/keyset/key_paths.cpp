// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "key_paths.h"

namespace qkg {

namespace {

// The order in which the rules look at the three paths.
constexpr PathKind kKinds[3] = {PathKind::kPublicKey, PathKind::kPrivateKey, PathKind::kHash};

// An option left empty becomes the folder itself, which ends in "/" and so takes the default name;
// "sub/" takes it in the same way.
void ResolveWithFolder(ResolvedPaths &r) {
  if (!r.absolutePath.endsWith('/')) r.absolutePath += '/';
  r.generateKeys = true;
  for (PathKind kind : kKinds) {
    QString &p = PathOf(r.files, kind);
    r.workingFolder = ModifyPath(p);
    // This test must come before the prefix is added, since the joined path no longer shows
    // whether the option itself was absolute. The first such kind in kKinds order is the one
    // reported.
    if (!r.workingFolder.isEmpty() && r.workingFolder.startsWith('/')) {
      r.absoluteFolderRefused = true;
      r.refusedKind = kind;
      r.refusedFolder = r.workingFolder;
      return;
    }
    p = r.absolutePath + p;
    if (p.endsWith('/')) p += DefaultFileName(kind);
  }
}

void ResolveWithoutFolder(ResolvedPaths &r) {
  int given = 0;
  PathKind lead = PathKind::kPublicKey;
  for (PathKind kind : kKinds) {
    if (PathOf(r.files, kind).isEmpty()) continue;
    // The first option given, in kKinds order, leads: its folder serves the kinds that were not
    // given.
    if (given++ == 0) lead = kind;
  }
  if (given == 0) return;
  r.generateKeys = true;
  // With all three given there is nothing to derive, so even "x/" stays without a default name.
  if (given == 3) return;
  QString &leadPath = PathOf(r.files, lead);
  // Only the lead is completed. With "a/pk.pem" and "b/" given, "b/" stays as it is and the hash
  // becomes "a/publicKeyhash.bin".
  if (leadPath.endsWith('/')) leadPath += DefaultFileName(lead);
  r.workingFolder = ModifyPath(leadPath);
  for (PathKind kind : kKinds) {
    QString &p = PathOf(r.files, kind);
    if (p.isEmpty()) p = r.workingFolder + DefaultFileName(kind);
  }
}

}  // namespace

ResolvedPaths ResolvePaths(const PathOptions &options) {
  ResolvedPaths r;
  r.absolutePath = options.absolutePath;
  r.files = {options.privateKey, options.publicKey, options.hash};
  if (!r.absolutePath.isEmpty())
    ResolveWithFolder(r);
  else
    ResolveWithoutFolder(r);
  return r;
}

}  // namespace qkg
