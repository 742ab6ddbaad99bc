// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "set.h"

#include "file_names.h"

namespace qkg::keycheck {

namespace {

// Works out from the files that exist whether the base paths name a single packet or a numbered
// set. FindPacketSet builds both candidates, probes their paths through the caller's exists and
// returns the one that fits. A candidate is only a list of paths, so a returned set can name files
// that are not there.
KeyFiles NumberedPacket(const ResolvedPaths &paths, int index) {
  return NumberedKeyFiles(paths.files, index);
}

bool AnyOf(const KeyFiles &p, const std::function<bool(const QString &)> &exists) {
  return exists(p.privateKey) || exists(p.publicKey) || exists(p.hash);
}

}  // namespace

PacketSet SinglePacket(const ResolvedPaths &paths) {
  PacketSet set;
  set.packets.push_back(paths.files);
  return set;
}

PacketSet NumberedSet(const ResolvedPaths &paths, int count) {
  PacketSet set;
  set.numbered = true;
  for (int i = 0; i < count; ++i) set.packets.push_back(NumberedPacket(paths, i));
  set.tableFile = TableHashFileName(paths.files.hash);
  return set;
}

SetSearch FindPacketSet(const ResolvedPaths &paths, LayoutChoice choice,
                        const std::function<bool(const QString &)> &exists) {
  // Packet 00 is left out because a run of one has it too. The first hit ends the search.
  bool laterPackets = false;
  for (int i = 1; i < kMaxPackets && !laterPackets; ++i)
    laterPackets = AnyOf(NumberedPacket(paths, i), exists);
  const PacketSet numbered = NumberedSet(paths, laterPackets ? kMaxPackets : 1);
  const PacketSet single = SinglePacket(paths);

  // A hash base name without "publicKeyhash" makes the table file the single
  // packet's hash file: that file then tells nothing about which kind is there.
  const bool tableIsSingleHash = numbered.tableFile == paths.files.hash;
  const bool singleThere = exists(paths.files.privateKey) || exists(paths.files.publicKey) ||
                           (!tableIsSingleHash && exists(paths.files.hash));
  const bool numberedThere = laterPackets || AnyOf(numbered.packets[0], exists) ||
                             (!tableIsSingleHash && exists(numbered.tableFile));

  SetSearch search;
  // A choice wins over what exists; kFind needs one kind to be there without the other.
  if (choice == LayoutChoice::kSingle || (choice == LayoutChoice::kFind && singleThere && !numberedThere)) {
    search.found = SetFound::kSet;
    search.set = single;
  } else if (choice == LayoutChoice::kNumbered || (numberedThere && !singleThere)) {
    search.found = SetFound::kSet;
    search.set = numbered;
  } else {
    // Only kFind gets here, with both kinds there or neither, so singleThere alone tells them
    // apart. The set stays empty.
    search.found = singleThere ? SetFound::kBoth : SetFound::kNothing;
  }
  return search;
}

}  // namespace qkg::keycheck
