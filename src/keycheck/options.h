// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The checker's command line: GNU long options read with getopt_long, the
// help text and the version line.
#include <string>
#include <vector>

#include <QString>

#include "pin_source.h"

namespace qkg::keycheck {

enum class ValueFormat { kHex, kC, kBase64, kWords, kUboot };

/// Which value to program: the one each boot ROM checks.
enum class ValueKind {
  kXy,          ///< SHA-256 of X||Y (one packet), the table hash (eight), a record hash (--packet)
  kSpkiSha256,  ///< SHA-256 of the key's DER SubjectPublicKeyInfo: TF-A's ROTPK hash, MCUboot's key hash
  kSpkiSha384,  ///< SHA-384 of the same: TF-A built with HASH_ALG=sha384
};

/// How a 32-bit fuse word is made of its four bytes of the value.
enum class WordOrder { kLittle, kBig };

/// How the contents of a readout file are to be read (readout.h's ReadoutForm).
enum class ReadoutFormChoice { kFind, kRaw, kText };

/// Where the value's words go in a device's fuses, for --format uboot: the
/// bank and word of its first word, and how many words a bank holds (the
/// words go on in the next bank).
struct FuseLayout {
  bool bankGiven = false;
  unsigned bank = 0;
  bool wordGiven = false;
  unsigned word = 0;
  unsigned bankWords = 0;  ///< 0: not given
};

/// Which kind of set to check when a folder holds both.
enum class LayoutChoice { kFind, kSingle, kNumbered };

struct Options {
  QString folder;         ///< FOLDER, read as the generator's -abs value; empty: not given
  QString privateKey;     ///< --private-key, as the generator's -prvk
  QString publicKey;      ///< --public-key, as -pubk
  QString publicKeyHash;  ///< --public-key-hash, as -hash
  bool passwordsGiven = false;
  QString passwordsFile;  ///< --passwords; "-" is standard input
  ValueFormat format = ValueFormat::kHex;
  ValueKind valueKind = ValueKind::kXy;  ///< --value
  int packet = -1;                       ///< --packet: the packet whose value is asked for; -1: none
  bool json = false;
  bool quiet = false;
  LayoutChoice layout = LayoutChoice::kFind;
  QString owner;  ///< --owner: a user whose files are trusted too; empty: none
  WordOrder wordOrder = WordOrder::kLittle;
  bool expectGiven = false;
  QString expect;                  ///< --expect: the readout, or "@FILE" ("@-": standard input)
  bool burnable = false;           ///< --burnable: can the readout still become the value?
  QString attest;                  ///< --attest: where the signed ceremony record goes; empty: none
  std::vector<QString> operators;  ///< --operator, in the order given
  QString verifyRecord;            ///< --verify-attestation: the record to verify against FOLDER
  ReadoutFormChoice readoutForm = ReadoutFormChoice::kFind;  ///< --readout-format
  FuseLayout fuses;                                          ///< --fuse-bank, --fuse-word, --bank-words
  std::string token;          ///< --token URI: check the pairs in this token; empty: not given
  std::string module;         ///< --module PATH: the token's PKCS#11 module
  std::string label;          ///< --label PREFIX: the set's objects in the token
  qkg::token::PinSource pin;  ///< --pin-file / --pin-fd; else the terminal
};

enum class Action { kCheck, kVerifyRecord, kHelp, kVersion, kUsageError };

struct ParsedArguments {
  Action action = Action::kUsageError;
  Options options;
  std::string error;  ///< the usage error, without program name or line end
};

/// Reads argv the GNU way (names as PathFromBytes reads them) (options and FOLDER in any order, "--" ends the
/// options). Prints nothing. Not reentrant: getopt_long's state is global.
ParsedArguments ParseArguments(int argc, char **argv);

/// The --help text.
std::string HelpText();
/// The --version text.
std::string VersionText();
/// The line that follows a usage error.
std::string TryHelpLine();

/// The program's name in messages.
inline constexpr const char kProgramName[] = "quorix-keycheck";

}  // namespace qkg::keycheck
