// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The generator's output as the tests know it: messages, banner, help, packet lines.
#include <string>
#include <vector>

#include "known_curves.h"
#include "message_out.h"  // the MSG_* kinds the tests name

namespace test {

/// The bytes MessageOut writes for one message of the given kind (MSG_ERROR...).
std::string Msg(int kind, const std::string &text);
/// The three banner lines every run starts with.
std::string Banner();
/// The help text, as the program prints it.
std::string HelpText();

/// One packet's three files, as a run names them.
struct PacketFiles {
  std::string pub, prv, hash;
};
/// The default files of a single packet under prefix (a folder with its
/// trailing "/", or "" for the working folder).
PacketFiles DefaultFiles(const std::string &prefix);
/// The default files of packets 0 to count-1 of a numbered run under prefix.
std::vector<PacketFiles> NumberedFiles(const std::string &prefix, int count);

/// The engine's lines for one key packet: the cipher, the curve's generating
/// line and the three files made.
std::string PacketLines(const KnownCurve &curve, bool aes128);
/// The summary rows of one packet's files, as a run prints them after it.
std::string FileLines(const PacketFiles &files);
/// All a run prints for its keys after the curve's line: a single packet, or
/// the numbered packets in order and the table hash file.
std::string SinglePacketOutput(const KnownCurve &curve, bool aes128, const PacketFiles &files);
std::string NumberedPacketsOutput(const KnownCurve &curve, bool aes128,
                                  const std::vector<PacketFiles> &packets, const std::string &tableFile);

}  // namespace test
