// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "keycheck.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "attestation.h"
#include "check.h"
#include "file.h"
#include "file_names.h"
#include "folder_trust.h"
#include "key_paths.h"
#include "options.h"
#include "output_plan.h"
#include "password_list.h"
#include "path_bytes.h"
#include "pin_source.h"
#include "pkcs11_token.h"
#include "readout.h"
#include "report.h"
#include "secure_file.h"
#include "set.h"
#include "token_check.h"
#include "token_uri.h"
#include "unique_fd.h"
#include "value_choice.h"

namespace qkg::keycheck {

namespace {

// These are the exit codes a calling script tells apart. A record that cannot be read or parsed
// counts as kUsage, while a token that cannot be reached, or a failed write to standard output,
// ends in kFinding.
constexpr int kAllHolds = 0;
constexpr int kFinding = 1;
constexpr int kUsage = 2;

// Writes by length, so a NUL byte inside the text does not cut it short. The result of fwrite is
// dropped here because the stream keeps an error flag; for stdout, Finish looks at it before the
// program ends.
void Put(FILE *stream, const std::string &text) { fwrite(text.data(), 1, text.size(), stream); }

// Returns the code so that a caller can end with one return statement. It does not go through
// Finish, because the callers reach it before they have put anything on stdout.
int UsageError(const std::string &message) {
  Put(stderr, std::string(kProgramName) + ": " + message + "\n" + TryHelpLine());
  return kUsage;
}

// Output that ends the program: a failed write must never look like success.
int Finish(int code) {
  // Both tests are needed: fflush reports a failure to write what is still buffered, ferror one
  // that an earlier write already met. With stdout on a full disk, a check that would return 0
  // returns 1 instead.
  if (fflush(stdout) != 0 || ferror(stdout)) {
    // errno is copied first, since building the message makes calls that may change it.
    const int error = errno;
    Put(stderr, std::string(kProgramName) + ": write error: " + strerror(error) + "\n");
    return kFinding;
  }
  return code;
}

// Turns the kind of path that ResolvePaths refused into the option the user typed. There is no
// default label, so a compiler that warns about unhandled enumerators points here when PathKind
// gains a value.
const char *OptionOfKind(PathKind kind) {
  switch (kind) {
    case PathKind::kPublicKey:
      return "--public-key";
    case PathKind::kPrivateKey:
      return "--private-key";
    case PathKind::kHash:
      return "--public-key-hash";
  }
  return "";
}

// Where set-wide findings point: the folder, or the first base path's folder.
QString Where(const Options &options, const ResolvedPaths &paths) {
  if (!options.folder.isEmpty()) return options.folder;
  // Without FOLDER the private-key base path stands for all three. An empty folder part becomes
  // ".", which Unreachable can pass to stat, where an empty path would fail as not existing.
  const QString folder = ModifyPath(paths.files.privateKey);
  return folder.isEmpty() ? QString(".") : folder;
}

// path as it reads from where: without where's own part.
std::string Below(const QString &path, const QString &where) {
  QString folder = where;
  // The slash is added before the prefix test so that only whole folder names match. With where
  // "/keys", the path "/keys/a" reads "a", but "/keys2/a" is not below it and is shown whole.
  if (!folder.endsWith('/')) folder += '/';
  return ShownPath(path.startsWith(folder) ? path.mid(folder.size()) : path);
}

// Why the folder the set's files would be in cannot hold them, or empty when
// it is a folder that can be looked in.
std::string Unreachable(const QString &folder) {
  struct stat st;
  // stat follows symbolic links, so a link that leads to a folder counts as that folder.
  if (stat(PathBytes(folder).constData(), &st) == 0)
    return S_ISDIR(st.st_mode) ? std::string() : "is not a folder";
  switch (errno) {
    case ENOENT:
      return "does not exist";
    case ELOOP:
      return "cannot be reached: its path leads through more symbolic links than the system follows "
             "(40), or through a loop of them";
    // The system gives this when something before the last part of the path is a plain file, as in
    // "notes.txt/keys"; it is worded apart from ENOENT because creating the last folder would not
    // help.
    case ENOTDIR:
      return "does not exist: a part of its path is not a folder";
    default:
      return std::string("cannot be looked in: ") + strerror(errno);
  }
}

// Explains a search that ended without one set to check: kBoth asks the user to choose, anything
// else names the files looked for. Names are shortened by Below, since the finding already carries
// the folder.
Finding NotFound(SetFound found, const QString &where, const ResolvedPaths &paths) {
  if (found == SetFound::kNothing) {
    // The folder is looked at before the files are listed: when it does not exist or is a plain
    // file, that is the cause, and four missing file names would only hide it.
    const std::string why = Unreachable(where);
    if (!why.empty()) return {where, why, -1};
  }
  const PacketSet single = SinglePacket(paths);
  // One packet is enough here, because only the names of the first packet serve as examples in the
  // message.
  const PacketSet numbered = NumberedSet(paths, 1);
  const std::string one = Below(single.packets[0].privateKey, where);
  const std::string many = Below(numbered.packets[0].privateKey, where);
  if (found == SetFound::kBoth)
    return {where,
            "holds both a single packet (" + one + ") and a numbered set (" + many +
                "); name the one to check with --single or --numbered",
            -1};
  return {where,
          "holds no key packet: none of " + one + ", " + Below(single.packets[0].publicKey, where) + ", " +
              many + ", " + Below(numbered.packets[0].publicKey, where) + " is there",
          -1};
}

// Every file a set of this kind has, as the generator plans them.
std::vector<PlannedFile> SetPlan(const ResolvedPaths &paths, bool numbered, int packets) {
  // The base paths go in unchanged, so the plan names the same files the generator would write.
  // RunKeycheck uses the result twice: to find two roles that share one path, and to keep the
  // record of --attest off the set's files.
  OutputSettings settings;
  settings.keys = true;
  settings.numbered = numbered;
  settings.packets = packets;
  settings.publicKey = paths.files.publicKey;
  settings.privateKey = paths.files.privateKey;
  settings.hash = paths.files.hash;
  return PlanOutputFiles(settings);
}

std::string SameFileError(const std::vector<PlannedFile> &plan, const PlanFinding &finding,
                          const char *layout) {
  // first and second are indexes into the plan, so the finding must come from FindSameFile on this
  // same plan and must not be kNone.
  return std::string("in a ") + layout + ", the " + plan[finding.first].role().toStdString() + " (" +
         ShownPath(plan[finding.first].path) + ") and the " + plan[finding.second].role().toStdString() +
         " (" + ShownPath(plan[finding.second].path) + ") are one file";
}

// One entry of any role is enough for true, so a set with only a stray hash file still counts as
// there and is checked. The table file is asked for only in a numbered set, as a single packet has
// none.
bool AnyThere(const PacketSet &set) {
  for (const KeyFiles &p : set.packets)
    if (EntryExists(p.privateKey) || EntryExists(p.publicKey) || EntryExists(p.hash)) return true;
  return set.numbered && EntryExists(set.tableFile);
}

// Reads at most limit + 1 bytes of fd.
bool ReadBounded(int fd, size_t limit, std::string *bytes, int *error) {
  // The extra byte tells a file of exactly the limit from a longer one without reading the rest.
  // With a limit of 10, a file of 10 bytes gives 10 and one of 500 gives 11, so callers test for a
  // size above the limit.
  bytes->assign(limit + 1, '\0');
  size_t used = 0;
  while (used < bytes->size()) {
    // read may return less than asked for, as it does on a pipe or terminal, so each round
    // continues behind the bytes already there until the end of input or a full buffer.
    const ssize_t n = read(fd, &(*bytes)[used], bytes->size() - used);
    // A signal that interrupts read is no failure; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      return false;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  // Cuts off the zero bytes that filled the buffer in advance. The failure return above skips
  // this, so after false the contents of *bytes are not to be used.
  bytes->resize(used);
  return true;
}

// The readout --expect gives, or a usage error.
bool ReadReadout(const Options &options, ReadoutCheck *readout, std::string *error) {
  // given is set before anything is parsed. That does no harm on failure, since RunKeycheck then
  // ends with a usage error and never compares this readout.
  readout->given = true;
  readout->burnable = options.burnable;
  if (!options.expect.startsWith('@')) {
    readout->source = "--expect";
    // The size of the chosen --value kind goes to the parser, so that the readout is read as a
    // value of the same length as the one it will be compared with.
    const ParsedReadout parsed = ParseReadoutText(PathBytes(options.expect).toStdString(), options.wordOrder,
                                                  ValueSize(options.valueKind));
    if (!parsed.ok) *error = "--expect: " + parsed.error;
    readout->readout = parsed.value;
    return parsed.ok;
  }
  const QString file = options.expect.mid(1);
  const bool standardInput = file == "-";
  // source is what a later finding names as its place, so it holds the file's own name without the
  // '@'.
  readout->source = standardInput ? QString("standard input") : file;
  const std::string shown = "--expect " + ShownPath(options.expect);
  if (file.isEmpty()) {
    *error = "--expect @: give a file name after '@' ('@-' for standard input)";
    return false;
  }
  // Standard input is taken as descriptor 0 directly, so the test for a negative descriptor below
  // concerns named files only.
  const int fd = standardInput ? 0 : OpenForReading(PathBytes(file).constData());
  if (fd < 0) {
    *error = shown + ": cannot be opened: " + strerror(errno);
    return false;
  }
  const UniqueFd opened(standardInput ? -1 : fd);  // standard input stays open
  std::string bytes;
  int readError = 0;
  const bool read = ReadBounded(fd, kMaxReadoutSize, &bytes, &readError);
  if (!read) {
    *error = shown + ": cannot be read: " + strerror(readError);
    return false;
  }
  if (bytes.size() > kMaxReadoutSize) {
    *error =
        shown + ": is larger than " + std::to_string(kMaxReadoutSize) + " bytes, far more than a readout";
    return false;
  }
  // Translates the option's choice into the parser's own type. Whatever is neither raw nor text
  // becomes kFind, which is what applies when --readout-format was not given.
  const ReadoutForm form = options.readoutForm == ReadoutFormChoice::kRaw    ? ReadoutForm::kRaw
                           : options.readoutForm == ReadoutFormChoice::kText ? ReadoutForm::kText
                                                                             : ReadoutForm::kFind;
  const ParsedReadout parsed = ParseReadoutFile(bytes, options.wordOrder, form, ValueSize(options.valueKind));
  if (!parsed.ok) *error = shown + ": " + parsed.error;
  readout->readout = parsed.value;
  return parsed.ok;
}

// Compares a clean report's value with the readout; one that does not hold
// becomes the report's finding, and the value goes.
void CompareWithReadout(Report *report, ReadoutCheck *readout, WordOrder order) {
  // With findings already in the report there is no value worth comparing. compared is then not
  // set, and Print shows neither the table nor the line about the readout. ChooseValue must have
  // run before, because it settles which value is compared.
  if (!readout->given || !report->ok()) return;
  readout->compared = true;
  readout->comparison = CompareReadout(report->value, readout->readout, order);
  if (readout->Holds()) return;
  std::string message = ReadoutSentence(readout->comparison);
  if (readout->burnable) message = "cannot be burned to the value: " + message;
  // report->value stays in place here, because Print still needs it to set the two side by side in
  // ReadoutTable; Print then clears the value in its own copy.
  report->findings.push_back({readout->source, message, -1, true});
}

// Sends warnings and findings to stderr and the report to stdout, then the value if the report is
// clean. It is the last step of a check, so WriteRecord has to come first: a record that fails
// must still be able to hold the value back.
void Print(const Options &options, const Report &report, const std::vector<std::string> &warnings,
           const TrustedOwners &trusted, const ReadoutCheck &readout) {
  // Each stream is asked on its own, so redirecting stdout to a file keeps colour codes out of the
  // file while findings on the terminal can still have them.
  const bool colourOut = UseColour(isatty(1) == 1, getenv("NO_COLOR"), getenv("TERM"));
  const bool colourErr = UseColour(isatty(2) == 1, getenv("NO_COLOR"), getenv("TERM"));
  for (const std::string &w : warnings) Put(stderr, WarningLine(w, colourErr));
  for (const Finding &f : report.findings) Put(stderr, FindingLine(f, colourErr));
  const bool readoutFailed = readout.compared && !readout.Holds();
  if (readoutFailed) Put(stderr, ReadoutTable(report.value, readout.readout, options.wordOrder));
  const bool ok = report.ok();
  // A single finding together with a failed comparison means that finding is the readout's, as
  // CompareWithReadout only compares when there was none before. The message can then say the set
  // itself is good.
  if (readoutFailed && report.findings.size() == 1) {
    // The set held; only the device is not as asked.
    Put(stderr,
        std::string(kProgramName) + ": the set is good; " +
            (readout.burnable ? "this device cannot take its value" : "the device does not hold its value") +
            ", so the value is not printed\n");
  } else if (!ok) {
    const size_t n = report.findings.size();
    Put(stderr, std::string(kProgramName) + ": " + std::to_string(n) + (n == 1 ? " finding" : " findings") +
                    "; no value to program\n");
  }
  // Findings are pushed out before the report begins, so the two keep this order where both
  // streams end in the same place.
  fflush(stderr);

  // The report as it goes out holds no value after any finding.
  Report shown = report;
  if (!ok) shown.value.clear();
  // The JSON report goes out with or without findings and takes precedence over --quiet. It
  // returns here so that nothing from the text form mixes with the object.
  if (options.json) {
    Put(stdout,
        ReportJson(shown, options.folder, warnings, trusted, options.wordOrder, readout).toStdString());
    return;
  }
  if (!options.quiet) {
    for (const PacketReport &p : report.packets) Put(stdout, PacketLine(report, p, colourOut));
    if (report.set.numbered && !report.packets.empty()) Put(stdout, TableLine(report, colourOut));
    // The public-set line is for a set without private-key files or one checked in a token.
    // Otherwise the user is told that the keys were not opened, unless passwords were used; with
    // passwords and no token, neither line appears.
    if (!report.packets.empty() && (!report.privateKeyFiles || report.token.checked))
      Put(stdout, PublicSetLine(report));
    else if (!report.packets.empty() && !report.passwordsChecked)
      Put(stdout,
          "private keys examined, not opened: give --passwords to check each is the pair "
          "of its public key\n");
    if (readout.compared && readout.Holds()) Put(stdout, ReadoutLine(readout));
    if (ok) Put(stdout, ValueHeading(report));
    if (ok && options.format == ValueFormat::kUboot)
      Put(stdout, FuseReadLine(report.value, options.fuses, options.wordOrder));
  }
  // This stands outside the block for --quiet, so with that option the value is all that Print
  // writes to stdout.
  if (ok)
    Put(stdout, FormatValue(report.value, options.format, LabelOf(report), options.wordOrder, options.fuses));
}

// Reads the record file (followed if a link: it is the caller's own) in full.
bool ReadRecordFile(const QString &path, std::string *bytes, std::string *error) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from hanging before the type test below
  // can refuse it, and O_NOCTTY keeps a terminal device from becoming the controlling terminal.
  const UniqueFd fd(open(PathBytes(path).constData(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    *error = ShownPath(path) + ": cannot be opened: " + strerror(errno);
    return false;
  }
  struct stat st;
  // The type is asked of the open descriptor and not of the path, so the file tested is the file
  // read even if the name is replaced in between.
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = ShownPath(path) + ": is not a regular file";
    return false;
  }
  int readError = 0;
  const bool read = ReadBounded(fd.get(), kMaxRecordSize, bytes, &readError);
  if (!read) {
    *error = ShownPath(path) + ": cannot be read: " + strerror(readError);
    return false;
  }
  if (bytes->size() > kMaxRecordSize) {
    *error = ShownPath(path) + ": is larger than " + std::to_string(kMaxRecordSize) +
             " bytes, far more than a record";
    return false;
  }
  return true;
}

// Handles --verify-attestation from reading to exit code. A record that cannot be read or parsed
// is a usage error, since nothing was compared; one that parses but does not match the folder
// gives findings and code 1.
int VerifyRecordFile(const Options &options) {
  std::string bytes, error;
  if (!ReadRecordFile(options.verifyRecord, &bytes, &error)) {
    Put(stderr, std::string(kProgramName) + ": " + error + "\n");
    return kUsage;
  }
  const RecordVerification verified = VerifyRecord(bytes, options.verifyRecord, options.folder);
  if (verified.malformed) {
    Put(stderr,
        std::string(kProgramName) + ": " + ShownPath(options.verifyRecord) + ": " + verified.error + "\n");
    return kUsage;
  }
  const bool colourErr = UseColour(isatty(2) == 1, getenv("NO_COLOR"), getenv("TERM"));
  for (const Finding &f : verified.findings) Put(stderr, FindingLine(f, colourErr));
  if (!verified.findings.empty()) {
    const size_t n = verified.findings.size();
    Put(stderr, std::string(kProgramName) + ": " + std::to_string(n) + (n == 1 ? " finding" : " findings") +
                    "; the record does not hold for " + ShownPath(options.folder) + "\n");
    return Finish(kFinding);
  }
  // With --quiet nothing is printed on success, and the exit code alone gives the result.
  if (!options.quiet)
    Put(stdout, ShownPath(options.verifyRecord) + ": verified: " + std::to_string(verified.signatures) +
                    (verified.signatures == 1 ? " signature" : " signatures") + " of the set's own keys, " +
                    std::to_string(verified.files) + " files as recorded, value " +
                    verified.value.toHex().toStdString() + "\n");
  return Finish(kAllHolds);
}

// Signs and writes the record of a clean report; a failure becomes the
// report's finding, so that no value is printed without the record asked for.
void WriteRecord(const Options &options, const ResolvedPaths &paths, const std::vector<QString> &commandLine,
                 const ReadoutCheck &readout, const std::vector<PkeyPtr> &keys, Report *report) {
  // Runs after CompareWithReadout, so a device that does not match also stops the record.
  // RunKeycheck then tells the user that none was written.
  if (!report->ok()) return;
  RecordContext context;
  context.folder = Where(options, paths);
  context.basePaths = paths.files;
  context.wordOrder = options.wordOrder;
  // The context holds a pointer to the caller's readout, not a copy, so it must not outlive this
  // call.
  context.readout = &readout;
  context.operators = options.operators;
  context.commandLine = commandLine;
  context.time = UtcNow();
  context.host = HostName();
  std::string error;
  const std::string record = MakeRecord(*report, context, keys, &error);
  // An empty record is how MakeRecord reports failure, with the reason in error. Nothing has been
  // written at that point, so a file already at the path is left as it was.
  if (record.empty()) {
    report->findings.push_back({options.attest, "no record written: " + error, -1});
    report->value.clear();
    return;
  }
  if (ReplaceFile(PathBytes(options.attest).constData(), record.data(), record.size(), kRecordMode) !=
      WriteResult::kOk) {
    // strerror reads the errno that ReplaceFile left, so no other call that can fail belongs
    // between the two.
    report->findings.push_back({options.attest, std::string("cannot be written: ") + strerror(errno), -1});
    report->value.clear();
  }
}

// Opens the token of --token and checks the report's pairs in it. False
// with *error when the token cannot be reached or logged in to.
bool CheckInToken(const Options &options, Report *report, std::string *error) {
  // True says only that the pairs were looked at. What is wrong with them is to be read from the
  // report, which CheckPairsInToken is given to work on.
  token::TokenUri uri;
  if (!token::ParseTokenUri(options.token, &uri, error)) {
    *error = "--token: " + *error;
    return false;
  }
  // modules is declared before token so that it is destroyed after it; the token is opened through
  // a loaded module and must not outlast it.
  token::Modules modules;
  token::Token token;
  if (!modules.Load(uri, options.module, error) || !token.Open(modules, uri, error)) return false;
  {
    // The block ends the life of the PIN as soon as the login is done, before the checks of the
    // pairs begin. The token is opened earlier because the prompt shows its name.
    token::Secret pin;
    if (!token::ReadPin(options.pin, "PIN of the token " + token::TokenText(token.info()) + ": ", &pin,
                        error) ||
        !token.Login(pin, error))
      return false;
  }
  CheckPairsInToken(token, options.token, options.label, report);
  return true;
}

// Ends the run without Print, so a token that cannot be used gives one error line and neither a
// report nor a value.
int TokenFailure(const std::string &error) {
  Put(stderr, std::string(kProgramName) + ": " + error + "\n");
  return kFinding;
}

}  // namespace

int RunKeycheck(int argc, char **argv) {
  // The words as given: getopt_long reorders argv. No option of the checker
  // takes a password, so none is among them.
  std::vector<QString> commandLine = {QString(kProgramName)};
  // The list starts with the program's fixed name in place of argv[0], and only WriteRecord uses
  // it. It must be filled before ParseArguments runs.
  for (int i = 1; i < argc; ++i) commandLine.push_back(PathFromBytes(QByteArray(argv[i])));
  const ParsedArguments parsed = ParseArguments(argc, argv);
  switch (parsed.action) {
    case Action::kUsageError:
      return UsageError(parsed.error);
    case Action::kVerifyRecord:
      return VerifyRecordFile(parsed.options);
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

  // From here on the set is known only by these resolved base paths, which feed the plans, the
  // search and the messages alike.
  const ResolvedPaths paths =
      ResolvePaths({options.folder, options.publicKey, options.privateKey, options.publicKeyHash});
  if (paths.absoluteFolderRefused)
    return UsageError(std::string(OptionOfKind(paths.refusedKind)) + ": its folder " +
                      ShownPath(paths.refusedFolder) +
                      " is absolute, which is not accepted together with FOLDER");

  TrustedOwners trusted;
  trusted.uids = {geteuid()};
  // Run by user 1000, the list is 1000 and 0; run by root it is just 0, without a second entry.
  // The test with Trusts below avoids a duplicate for --owner in the same way.
  if (geteuid() != 0) trusted.uids.push_back(0);
  if (!options.owner.isEmpty()) {
    uid_t uid = 0;
    if (!LookUpOwner(options.owner, &uid))
      return UsageError("--owner: no user '" + ShownPath(options.owner) + "' is known");
    if (!trusted.Trusts(uid)) trusted.uids.push_back(uid);
  }

  ReadoutCheck readout;
  // The readout is read before the set is touched, so a mistyped --expect ends as a usage error
  // and not after a long check or a PIN prompt.
  if (options.expectGiven) {
    std::string error;
    if (!ReadReadout(options, &readout, &error)) return UsageError(error);
  }

  // The generator's own rule decides which base paths can name a set: a set
  // of either kind in which two files would be one is no set at all.
  const std::vector<PlannedFile> singlePlan = SetPlan(paths, false, 1);
  // Planned at the largest size a set can have, so a clash that would show only at a high packet
  // number is found too.
  const std::vector<PlannedFile> numberedPlan = SetPlan(paths, true, kMaxPackets);
  const PlanFinding singleClash = FindSameFile(singlePlan);
  const PlanFinding numberedClash = FindSameFile(numberedPlan);
  const bool singlePossible = singleClash.kind == PlanFinding::kNone;
  const bool numberedPossible = numberedClash.kind == PlanFinding::kNone;
  if (!singlePossible && !numberedPossible)
    return UsageError("the private key, public key and public-key hash paths name the same file");
  if (options.layout == LayoutChoice::kSingle && !singlePossible)
    return UsageError("--single: " + SameFileError(singlePlan, singleClash, "single packet"));
  if (options.layout == LayoutChoice::kNumbered && !numberedPossible)
    return UsageError("--numbered: " + SameFileError(numberedPlan, numberedClash, "numbered set"));

  LayoutChoice layout = options.layout;
  // At most one of these two lines takes effect, as the case with neither layout possible has
  // returned above. An explicit --single or --numbered is never overturned, because an impossible
  // one has been refused.
  if (!singlePossible) layout = LayoutChoice::kNumbered;
  if (!numberedPossible) layout = LayoutChoice::kSingle;
  SetSearch search = FindPacketSet(paths, layout, EntryExists);
  // Only one kind can be there; when none of its files is, nothing is.
  if (layout != options.layout && search.found == SetFound::kSet && !AnyThere(search.set))
    search.found = SetFound::kNothing;
  std::vector<std::string> warnings;
  Report report;
  if (search.found != SetFound::kSet) {
    report.findings.push_back(NotFound(search.found, Where(options, paths), paths));
    ChooseValue(&report, options.valueKind, options.packet);
    // Objects of a run that placed no set are listed, when their prefix is known.
    std::string error;
    if (!options.token.empty() && !options.label.empty() && !CheckInToken(options, &report, &error))
      return TokenFailure(error);
    Print(options, report, warnings, trusted, readout);
    return Finish(kFinding);
  }

  if (!options.attest.isEmpty()) {
    // The record replaces what is at its path: never a file the check reads.
    std::vector<QString> inputs;
    // Both plans are included whichever layout was found, so the record cannot take the name of a
    // possible set file even when that file does not exist yet.
    for (const std::vector<PlannedFile> *plan : {&singlePlan, &numberedPlan})
      for (const PlannedFile &f : *plan) inputs.push_back(f.path);
    // "-" means standard input and names no file, so it is left out of the comparison; the same
    // holds for "@-" below.
    if (options.passwordsFile != "-") inputs.push_back(options.passwordsFile);
    if (options.expect.startsWith('@') && options.expect != "@-") inputs.push_back(options.expect.mid(1));
    for (const QString &input : inputs)
      if (SameOutputFile(options.attest, input))
        return UsageError("--attest " + ShownPath(options.attest) + ": is " + ShownPath(input) +
                          ", which the check reads; give the record a file of its own");
    // The record holds the set's own value, the one its verification
    // recomputes from the files.
    if (options.valueKind != ValueKind::kXy || options.packet >= 0)
      return UsageError("--attest records the set's own value; leave out --value and --packet");
  }

  // This has to wait until the search has told which set is there, but comes before the passwords
  // are read, so that a wrong choice costs the user no typing.
  const std::string choice = ValueChoiceProblem(search.set, options.valueKind, options.packet);
  if (!choice.empty()) return UsageError(choice);

  PasswordList passwords;
  std::string passwordsName;
  if (options.passwordsGiven) {
    // A warning does not stop the run; it is kept and printed by Print along with the others.
    const PasswordsRead read = ReadPasswords(options.passwordsFile, &passwords);
    if (!read.ok) return UsageError(read.error);
    if (!read.warning.empty()) warnings.push_back(read.warning);
    passwordsName =
        options.passwordsFile == "-" ? std::string("standard input") : ShownPath(options.passwordsFile);
    const size_t packets = search.set.packets.size();
    // Line i opens key i, so the count must match exactly. With 3 lines for 4 packets it would be
    // unclear which line is missing, and every later key could be tried with the wrong password.
    if (passwords.count() != packets)
      return UsageError(passwordsName + ": holds " + std::to_string(passwords.count()) +
                        (passwords.count() == 1 ? " line" : " lines") + " for " + std::to_string(packets) +
                        (packets == 1 ? " packet" : " packets") +
                        "; give one password a line, in packet order");
  }

  const bool attest = !options.attest.isEmpty();
  std::vector<PkeyPtr> signingKeys;
  // A null password list means the private keys are not to be opened, and a null key list means no
  // opened keys are wanted back. Keys are therefore kept only when a record has to be signed.
  report = CheckPacketSet(search.set, options.passwordsGiven ? &passwords : nullptr, passwordsName, trusted,
                          FileSource(), attest ? &signingKeys : nullptr);
  // The order of the next steps matters: the value is chosen before it is compared, and the token
  // is checked before that, so a finding there also prevents the comparison and the record.
  ChooseValue(&report, options.valueKind, options.packet);
  if (!options.token.empty()) {
    std::string error;
    if (!CheckInToken(options, &report, &error)) return TokenFailure(error);
  }
  CompareWithReadout(&report, &readout, options.wordOrder);
  // Taken before WriteRecord, which can add a finding of its own. It separates a check that failed
  // from a record that failed, and only the first needs the extra line below.
  const bool checkHeld = report.ok();
  if (attest) WriteRecord(options, paths, commandLine, readout, signingKeys, &report);
  // The opened private keys are let go as soon as the record is signed, since printing needs none
  // of them.
  signingKeys.clear();
  Print(options, report, warnings, trusted, readout);
  if (attest && !checkHeld)
    Put(stderr, std::string(kProgramName) + ": " + ShownPath(options.attest) + ": no record written\n");
  // Left out with --json, where stdout must stay one JSON object, and with --quiet, where only the
  // value belongs there.
  if (attest && report.ok() && !options.quiet && !options.json)
    Put(stdout, "record: " + ShownPath(options.attest) + ", signed by " +
                    std::to_string(report.packets.size()) + (report.packets.size() == 1 ? " key" : " keys") +
                    " of the set\n");
  return Finish(report.ok() ? kAllHolds : kFinding);
}

}  // namespace qkg::keycheck
