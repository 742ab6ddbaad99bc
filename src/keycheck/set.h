// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// Which packets a folder holds: the single packet under the three base paths,
// or the numbered set (one or eight packets and the table hash file), named
// as the generator names them.
#include <functional>
#include <vector>

#include <QString>

#include "file_names.h"
#include "key_paths.h"
#include "options.h"

namespace qkg::keycheck {

struct PacketSet {
  bool numbered = false;
  std::vector<KeyFiles> packets;  ///< one, or eight for a numbered set of eight
  QString tableFile;              ///< numbered sets only
};

enum class SetFound {
  kSet,      ///< set holds what to check
  kNothing,  ///< none of the files of either kind exists
  kBoth,     ///< a single packet and a numbered set are both there
};

struct SetSearch {
  SetFound found = SetFound::kNothing;
  PacketSet set;
};

/// The single packet: the three base paths as they stand.
PacketSet SinglePacket(const ResolvedPaths &paths);
/// The numbered set of count (1 or 8) packets, with its table hash file.
PacketSet NumberedSet(const ResolvedPaths &paths, int count);

/// Looks for the set the base paths name. exists(path) tells whether
/// anything is at path (a symbolic link counts; it is not followed). A
/// numbered set has eight packets when any file of packets 01 to 07 is
/// there, else one. With a choice, that kind is checked whatever else is
/// there (kSet even when none of its files exists, so each shows as missing).
SetSearch FindPacketSet(const ResolvedPaths &paths, LayoutChoice choice,
                        const std::function<bool(const QString &)> &exists);

}  // namespace qkg::keycheck
