// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "generator_output.h"

#include <string>
#include <vector>

namespace test {

// Builds, as plain strings, the bytes a run is expected to print, so that tests can compare whole
// outputs for equality. Text passes through Msg, which adds the colour codes, and the larger
// blocks join such messages in print order. PacketLines and FileLines are the pieces from which
// SinglePacketOutput and NumberedPacketsOutput are put together, with file names handed in by the
// caller. Nothing is shared between calls, so the order of calls is free.
std::string Msg(int kind, const std::string &text) {
  // Indexed directly by kind, which must be 0 to 5, so the order here has to follow the MSG_*
  // values. Some prefixes end in a space and some do not; that space is part of the expected
  // bytes.
  static const char *const prefixes[] = {"\x1b[00;32m ", "\x1b[49m ",    "\x1b[0m\x1b[39;49m",
                                         "\x1b[00;35m",  "\x1b[00;31m ", "\x1b[36m "};
  // The reset comes after the text's own newline, so a message ends in the reset codes and not in
  // "\n".
  return std::string(prefixes[kind]) + text + "\x1b[0m\x1b[39;49m";
}

std::string Banner() {
  const std::string rule = "    \x1b[01m  " + std::string(67, '-') + "\n";
  // The rule already ends in a newline, so the one added to the last message leaves a blank line
  // under the banner.
  return Msg(MSG_TITLE, rule) +
         Msg(MSG_TITLE, std::string(22, ' ') + "Quorix Key Generator v2.21.0" + std::string(30, ' ') + "\n") +
         Msg(MSG_TITLE, rule + "\n");
}

std::string HelpText() {
  // Option descriptions start at column 30, so this indent lines the continuation rows up with
  // them.
  const std::string c(30, ' ');
  std::string s = Msg(MSG_SUCCESS, "Available commands:\n\n");
  const char *lines[] = {
      "--help        -h   -?       : Show help\n",
      "--version          -v       : Display this program version\n",
      "--password         -pwd     : Password of the private keys <Mandatory>\n",
  };
  for (const char *l : lines) s += Msg(MSG_PROMPT, l);
  s += Msg(MSG_PROMPT, c + "Note: you must include 8 passwords when you would like to generate 8 keypairs\n");
  s += Msg(MSG_PROMPT, c + "Syntax 1: -pwd <Password>\n");
  s += Msg(MSG_PROMPT, c + "Syntax 2: -pwd <Password1> <Password2> <Password3> <Password4>\n");
  // 45 is the indent of 30 plus the 15 characters of "Syntax 2: -pwd ", which puts <Password5>
  // under <Password1>.
  s += Msg(MSG_PROMPT, std::string(45, ' ') + "<Password5> <Password6> <Password7> <Password8>\n");
  // Option and syntax rows share one message here, so the colour codes appear once around both;
  // splitting it would change the bytes.
  s += Msg(MSG_PROMPT, "--private-key      -prvk    : Private key file path\n" + c +
                           "Syntax: -prvk <privateKey_file_path.pem>\n");
  s += Msg(MSG_PROMPT, "--public-key       -pubk    : Public key file path\n" + c +
                           "Syntax: -pubk <publicKey_file_path.pem>\n");
  s += Msg(MSG_PROMPT, "--public-key-hash  -hash    : Hash image file path\n" + c +
                           "Syntax: -hash <hash_file_path.bin>\n");
  s += Msg(MSG_PROMPT, "--absolute-path    -abs     : Absolute path for output files\n" + c +
                           "Syntax: -abs <folder_path>\n");
  s += Msg(MSG_PROMPT, "--prvkey-enc       -pe      : Encrypting private key algorithm\n" + c +
                           "Syntax: -pe aes128\n" + c + "Syntax: -pe aes256 <Default>\n");
  s += Msg(MSG_PROMPT, "--ecc-algo         -ecc     : ECC algorithm for keys generation:\n" + c +
                           "1. prime256v1   2. brainpoolP256t1  3. prime384v1   4. brainpoolP384t1\n" + c +
                           "Syntax: -ecc 1 <Default>\n" + c + "Syntax: -ecc 2\n\n");
  s += Msg(MSG_PROMPT, "--number-key       -n       : Generate number of key pairs {1 or 8}\n" + c +
                           "with Hash of table of Hash of (algo + publicKey) file\n" + c +
                           "Syntax: -n <number>\n");
  s += Msg(MSG_PROMPT,
           "--random           -rand    : Generate random data and save the result in a binary file\n" + c +
               "Syntax: -rand <size_bytes> <output_path.bin>\n");
  return s;
}

std::string PacketLines(const KnownCurve &curve, bool aes128) {
  return Msg(MSG_INFO, aes128 ? "AES_128_cbc algorithm is selected for private key encryption\n"
                              : "AES_256_cbc algorithm is selected for private key encryption\n") +
         Msg(MSG_INFO, curve.generatingLine) + Msg(MSG_INFO, "Private key PEM file created \n") +
         Msg(MSG_INFO, "Public key PEM file created \n") + Msg(MSG_INFO, "public key hash file created \n");
}

PacketFiles DefaultFiles(const std::string &prefix) {
  // Filled by position as pub, prv, hash. The hash name has a small "h" here, unlike the numbered
  // "publicKeyHash".
  return {prefix + "publicKey.pem", prefix + "privateKey.pem", prefix + "publicKeyhash.bin"};
}

std::vector<PacketFiles> NumberedFiles(const std::string &prefix, int count) {
  std::vector<PacketFiles> files;
  for (int i = 0; i < count; ++i) {
    // Pads to two digits: 3 gives "03", 10 stays "10".
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    files.push_back({prefix + "publicKey" + n + ".pem", prefix + "privateKey" + n + ".pem",
                     prefix + "publicKeyHash" + n + ".bin"});
  }
  return files;
}

std::string FileLines(const PacketFiles &files) {
  // Label and path are separate messages, so reset and prefix codes stand between them on the same
  // row.
  return Msg(MSG_INFO, "+ public key:      ") + Msg(MSG_INFO, files.pub + "\n") +
         Msg(MSG_INFO, "+ private key:     ") + Msg(MSG_INFO, files.prv + "\n") +
         Msg(MSG_INFO, "+ public hash key: ") + Msg(MSG_INFO, files.hash + "\n");
}

std::string SinglePacketOutput(const KnownCurve &curve, bool aes128, const PacketFiles &files) {
  return PacketLines(curve, aes128) + Msg(MSG_SUCCESS, "Keys generated successfully.\n") + FileLines(files);
}

std::string NumberedPacketsOutput(const KnownCurve &curve, bool aes128,
                                  const std::vector<PacketFiles> &packets, const std::string &tableFile) {
  std::string out;
  // The packet number in the message is not padded: packet 3 prints "3" while its files carry
  // "03". The dashed line follows the last packet too.
  for (size_t i = 0; i < packets.size(); ++i)
    out += PacketLines(curve, aes128) +
           Msg(MSG_SUCCESS, "Keys packet " + std::to_string(i) + " generated successfully.\n") +
           FileLines(packets[i]) + Msg(MSG_INFO, std::string(60, '-') + "\n");
  return out +
         Msg(MSG_SUCCESS,
             "Hash of table of Hash of {algorithm + public Key} file generated successfully.\n") +
         Msg(MSG_INFO, "+ Hash Hash: ") + Msg(MSG_INFO, tableFile + "\n");
}

}  // namespace test
