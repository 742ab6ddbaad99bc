// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "keycheck.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "check.h"
#include "options.h"
#include "password_list.h"
#include "report.h"
#include "set.h"
#include "key_paths.h"

namespace qkg::keycheck {

namespace {

constexpr int kAllHolds = 0;
constexpr int kFinding = 1;
constexpr int kUsage = 2;

void Put(FILE *stream, const std::string &text) { fwrite(text.data(), 1, text.size(), stream); }

int UsageError(const std::string &message) {
  Put(stderr, std::string(kProgramName) + ": " + message + "\n" + TryHelpLine());
  return kUsage;
}

// Output that ends the program: a failed write must never look like success.
int Finish(int code) {
  if (fflush(stdout) != 0 || ferror(stdout)) {
    const int error = errno;
    Put(stderr, std::string(kProgramName) + ": write error: " + strerror(error) + "\n");
    return kFinding;
  }
  return code;
}

const char *OptionOfKind(PathKind kind) {
  switch (kind) {
    case PathKind::kPublicKey: return "--public-key";
    case PathKind::kPrivateKey: return "--private-key";
    case PathKind::kHash: return "--public-key-hash";
  }
  return "";
}

bool Exists(const QString &path) {
  struct stat st;
  return lstat(path.toUtf8().constData(), &st) == 0;
}

// Where set-wide findings point: the folder, or the first base path's folder.
QString Where(const Options &options, const ResolvedPaths &paths) {
  if (!options.folder.isEmpty()) return options.folder;
  const QString folder = ModifyPath(paths.files.privateKey);
  return folder.isEmpty() ? QString(".") : folder;
}


Finding NotFound(SetFound found, const QString &where, const ResolvedPaths &paths) {
  const PacketSet single = SinglePacket(paths);
  const PacketSet numbered = NumberedSet(paths, 1);
  const QString one = FileNameOf(single.packets[0].privateKey);
  const QString many = FileNameOf(numbered.packets[0].privateKey);
  if (found == SetFound::kBoth)
    return {where,
            "holds both a single packet (" + one.toStdString() + ") and a numbered set (" +
                many.toStdString() + "); name the one to check with --single or --numbered",
            -1};
  return {where,
          "holds no key packet: none of " + one.toStdString() + ", " +
              FileNameOf(single.packets[0].publicKey).toStdString() + ", " + many.toStdString() +
              ", " + FileNameOf(numbered.packets[0].publicKey).toStdString() + " is there",
          -1};
}

void Print(const Options &options, const Report &report, const std::vector<std::string> &warnings) {
  const bool colourOut = UseColour(isatty(1) == 1, getenv("NO_COLOR"), getenv("TERM"));
  const bool colourErr = UseColour(isatty(2) == 1, getenv("NO_COLOR"), getenv("TERM"));
  for (const std::string &w : warnings) Put(stderr, WarningLine(w, colourErr));
  for (const Finding &f : report.findings) Put(stderr, FindingLine(f, colourErr));
  if (!report.ok()) {
    const size_t n = report.findings.size();
    Put(stderr, std::string(kProgramName) + ": " + std::to_string(n) +
                    (n == 1 ? " finding" : " findings") + "; no value to program\n");
  }
  fflush(stderr);

  if (options.json) {
    Put(stdout, ReportJson(report, options.folder, warnings).toStdString());
    return;
  }
  if (!options.quiet) {
    for (const PacketReport &p : report.packets) Put(stdout, PacketLine(report, p, colourOut));
    if (report.set.numbered && !report.packets.empty()) Put(stdout, TableLine(report, colourOut));
    if (!report.packets.empty() && !report.passwordsChecked)
      Put(stdout, "private keys examined, not opened: give --passwords to check each is the pair "
                  "of its public key\n");
    if (report.ok()) Put(stdout, ValueHeading(report));
  }
  if (report.ok()) Put(stdout, FormatValue(report.value, options.format, report.set.numbered));
}

}  // namespace

int RunKeycheck(int argc, char **argv) {
  const ParsedArguments parsed = ParseArguments(argc, argv);
  switch (parsed.action) {
    case Action::kUsageError:
      return UsageError(parsed.error);
    case Action::kHelp:
      Put(stdout, HelpText());
      return Finish(kAllHolds);
    case Action::kVersion:
      Put(stdout, VersionText());
      return Finish(kAllHolds);
    case Action::kCheck:
      break;
  }
  const Options &options = parsed.options;

  const ResolvedPaths paths =
      ResolvePaths({options.folder, options.publicKey, options.privateKey, options.publicKeyHash});
  if (paths.absoluteFolderRefused)
    return UsageError(std::string(OptionOfKind(paths.refusedKind)) + ": its folder " +
                      paths.refusedFolder.toStdString() +
                      " is absolute, which is not accepted together with FOLDER");
  if (paths.files.publicKey == paths.files.privateKey || paths.files.publicKey == paths.files.hash ||
      paths.files.privateKey == paths.files.hash)
    return UsageError("the private key, public key and public-key hash paths name the same file");

  const SetSearch search = FindPacketSet(paths, options.layout, Exists);
  std::vector<std::string> warnings;
  Report report;
  if (search.found != SetFound::kSet) {
    report.findings.push_back(NotFound(search.found, Where(options, paths), paths));
    Print(options, report, warnings);
    return Finish(kFinding);
  }

  PasswordList passwords;
  std::string passwordsName;
  if (options.passwordsGiven) {
    const PasswordsRead read = ReadPasswords(options.passwordsFile, &passwords);
    if (!read.ok) return UsageError(read.error);
    if (!read.warning.empty()) warnings.push_back(read.warning);
    passwordsName = options.passwordsFile == "-" ? std::string("standard input")
                                                 : options.passwordsFile.toStdString();
    const size_t packets = search.set.packets.size();
    if (passwords.size() != packets)
      return UsageError(passwordsName + ": holds " + std::to_string(passwords.size()) +
                        (passwords.size() == 1 ? " line" : " lines") + " for " +
                        std::to_string(packets) + (packets == 1 ? " packet" : " packets") +
                        "; give one password a line, in packet order");
  }

  report = CheckPacketSet(search.set, options.passwordsGiven ? &passwords : nullptr, passwordsName);
  Print(options, report, warnings);
  return Finish(report.ok() ? kAllHolds : kFinding);
}

}  // namespace qkg::keycheck
