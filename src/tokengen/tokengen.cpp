// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "tokengen.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "curve_probe.h"
#include "key_pair.h"
#include "path_bytes.h"
#include "pin_source.h"
#include "pkcs11_token.h"
#include "public_set.h"
#include "token_uri.h"
#include "tokengen_options.h"

namespace qkg::tokengen {

namespace {

// Makes a run's key pairs in a token and writes their public files, as one command. RunTokengen
// holds the output folder first, then logs in, probes the curve, checks the labels, makes and
// tests the pairs one by one, and places the files last. Until then the new objects belong to a
// MadeObjects, and a failure destroys them again; once files may be in place, the objects are
// kept. Signals are held back from the login on and looked at between steps.
constexpr int kMade = 0;
// Fail returns this for every failure it reports, also when objects or files of the run remain.
constexpr int kNothingMade = 1;
constexpr int kUsage = 2;

// A failed write is not noticed here: the stream remembers it, and Finish asks for it at the end.
void Put(FILE *stream, const std::string &text) { fwrite(text.data(), 1, text.size(), stream); }

// Colour needs a terminal. NO_COLOR turns it off even when set to an empty value, while a missing
// TERM does not.
bool ColourOn(int fd) {
  const char *term = getenv("TERM");
  return isatty(fd) == 1 && getenv("NO_COLOR") == nullptr &&
         !(term != nullptr && std::string(term) == "dumb");
}

int Fail(const std::string &message) {
  const bool colour = ColourOn(2);
  Put(stderr, std::string(colour ? "\x1b[31m" : "") + kProgramName + ": " + message +
                  (colour ? "\x1b[0m" : "") + "\n");
  return kNothingMade;
}

int UsageError(const std::string &message) {
  Put(stderr, std::string(kProgramName) + ": " + message + "\n" + TryHelpLine());
  return kUsage;
}

// The flush brings out errors that buffering has hidden, such as a full disk. A success then
// becomes a failure, and any other code stays as it is.
int Finish(int code) {
  if (fflush(stdout) != 0 || ferror(stdout)) {
    Fail("write error on standard output");
    return code == kMade ? kNothingMade : code;
  }
  return code;
}

std::string Hex(const QByteArray &bytes) { return bytes.toHex().toStdString(); }

std::string HexOf(const std::string &bytes) { return Hex(QByteArray::fromStdString(bytes)); }

// The signals that end a run are held from the PIN on, and looked at between
// steps, so that an interrupted run takes its objects out of the token again.
class HeldSignals {
 public:
  // Blocked signals stay pending instead of ending the process. With SIGPIPE among them, writing
  // to a closed pipe gives an error that Finish can see.
  HeldSignals() {
    sigemptyset(&set_);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&set_, sig);
    sigprocmask(SIG_BLOCK, &set_, &old_);
  }
  ~HeldSignals() {
    // One that came after the last look ends the process as it would have.
    sigprocmask(SIG_SETMASK, &old_, nullptr);
  }
  // Looks without taking the signal, which stays pending for the destructor to let through. When
  // several wait, the order of the list decides: SIGINT comes before SIGTERM.
  int Pending() const {
    sigset_t pending;
    sigpending(&pending);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
      if (sigismember(&pending, sig) == 1) return sig;
    return 0;
  }

 private:
  sigset_t set_, old_;
};

// LabelsFree looks for the same prefix and dash, so a change of this form has to be made there
// too.
std::string LabelOf(const std::string &prefix, int index) {
  return prefix + "-" + PacketIndexText(index).toStdString();
}

// No object on the token may carry a label of this run, or any label with
// its prefix: the checker tells sets apart by them. The ids the token holds
// go into *ids, for the run's own to differ from them.
bool LabelsFree(const token::Token &token, const std::string &prefix, std::set<std::string> *ids,
                std::string *error) {
  CK_RV rv = CKR_OK;
  const std::vector<CK_OBJECT_HANDLE> all = token.All(&rv);
  if (rv != CKR_OK) {
    *error = "the token's objects cannot be listed: " + token::ResultName(rv);
    return false;
  }
  for (CK_OBJECT_HANDLE object : all) {
    std::string label, id;
    // Taken before the label is looked at, so that an object without a readable label still blocks
    // its id.
    if (token.Attribute(object, CKA_ID, &id) == CKR_OK) ids->insert(id);
    if (token.Attribute(object, CKA_LABEL, &label) != CKR_OK) continue;
    // For the prefix "root", the labels "root" and "root-00" are refused, while "rootca" and
    // "root2-00" are free.
    if (label == prefix || label.rfind(prefix + "-", 0) == 0) {
      *error = "the token holds an object labelled '" + label + "' already; give another --label PREFIX";
      return false;
    }
  }
  return true;
}

// A CKA_ID from the token's random generator that no object of the token has.
bool FreshId(const token::Token &token, std::set<std::string> *ids, std::string *id, std::string *error) {
  // A clash of 16 random bytes is so unlikely that four in a row point to a generator that repeats
  // itself.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const CK_RV rv = token.Random(16, id);
    if (rv != CKR_OK) {
      *error = "the token's random generator fails: C_GenerateRandom: " + token::ResultName(rv);
      return false;
    }
    // insert also records the new id, so later keys of this run differ from it as well.
    if (ids->insert(*id).second) return true;
  }
  *error = "the token's random generator gives ids that are taken";
  return false;
}

std::string Interrupted(int sig) {
  return std::string("interrupted by ") + (sig == SIGINT    ? "SIGINT"
                                           : sig == SIGTERM ? "SIGTERM"
                                           : sig == SIGHUP  ? "SIGHUP"
                                                            : "a signal");
}

}  // namespace

int RunTokengen(int argc, char **argv) {
  // No core file can hold a PIN.
  const struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  const ParsedArguments parsed = ParseArguments(argc, argv, std::time(nullptr));
  switch (parsed.action) {
    case Action::kUsageError:
      return UsageError(parsed.error);
    case Action::kHelp:
      Put(stdout, HelpText());
      return Finish(kMade);
    case Action::kVersion:
      Put(stdout, VersionText());
      return Finish(kMade);
    case Action::kRun:
      break;
  }
  const Options &o = parsed.options;
  const Curve &curve = *o.curve;
  std::string error;
  token::TokenUri uri;
  if (!token::ParseTokenUri(o.token, &uri, &error)) return UsageError("--token: " + error);

  // Files first: a plan that cannot be written refuses the run before the
  // token is asked for anything.
  PublicSet files;
  files.Name(o.folder, o.packets);
  if (!files.Hold(&error)) return Fail(error);

  token::Modules modules;
  if (!modules.Load(uri, o.module, &error)) return Fail(error);
  token::Token token;
  if (!token.Open(modules, uri, &error)) return Fail(error);
  Put(stdout, "token " + token::TokenText(token.info()) + "\n");
  // Flushed so that the user sees which token was found before being asked for its PIN.
  fflush(stdout);
  {
    // The block ends the life of pin right after the login, long before the keys are made.
    token::Secret pin;
    if (!token::ReadPin(o.pin, "PIN of the token " + token::TokenText(token.info()) + ": ", &pin, &error))
      return Fail(error);
    if (!token.Login(pin, &error)) return Fail(error);
  }
  // Declared after the PIN prompt, so an interrupt there still ends the program at once. Declared
  // before made, so it is destroyed later: the objects are out of the token before a pending
  // signal is let through.
  HeldSignals held;

  const CurveSupport support = ProbeCurve(token, curve);
  // Printed before the verdict, since a refused probe may have filled it and it helps to explain
  // the refusal.
  if (!support.mechanisms.empty()) Put(stdout, "mechanisms " + support.mechanisms + "\n");
  if (!support.ok) return Fail(support.problem + "; nothing was made");
  Put(stdout,
      std::string("curve ") + curve.name + ": a trial key pair was made and destroyed\n");
  std::set<std::string> ids;
  // The trial pair is destroyed by now, so its label and id are not among those found. ids comes
  // back with what the token holds, for FreshId to avoid.
  if (!LabelsFree(token, o.label, &ids, &error)) return Fail(error + "; nothing was made");

  // Placed after the probe and the label check, so a dry run is refused on the same grounds as a
  // real one up to here.
  if (o.dryRun) {
    for (int i = 0; i < files.packets(); ++i)
      Put(stdout, "would make " + LabelOf(o.label, i) + " " + ShownPath(files.packet(i).publicKey) + " " +
                      ShownPath(files.packet(i).hash) + "\n");
    Put(stdout, "would make " + ShownPath(files.table()) + "\n");
    Put(stdout, "dry run: nothing was made\n");
    return Finish(kMade);
  }

  // Refers to token and is destroyed before it. Any return without Keep therefore destroys the
  // run's objects.
  MadeObjects made(token);
  std::vector<MadeKey> keys;
  // Destroys at once instead of leaving it to the destructor, so that the message can name what
  // remains in the token.
  auto abandon = [&](const std::string &why) {
    std::vector<std::string> left;
    if (!made.DestroyAll(&left)) {
      std::string labels;
      for (const std::string &l : left) labels += " " + l;
      return Fail(why +
                  "; no file was placed, and the token did not destroy these objects of the run:" + labels);
    }
    return Fail(why + "; every object of the run was destroyed and no file was placed");
  };
  for (int i = 0; i < o.packets; ++i) {
    // Looked at before each pair; a signal that comes while a pair is being made waits for the
    // next look.
    if (const int sig = held.Pending()) return abandon(Interrupted(sig));
    MadeKey key;
    std::string id;
    if (!FreshId(token, &ids, &id, &error)) return abandon(error);
    // The order matters: GeneratePair hands its objects to made, CheckPair fills key.xy, and
    // PairwiseTest verifies against it. The first failure ends the chain and undoes the earlier
    // pairs too.
    if (!GeneratePair(token, curve, LabelOf(o.label, i), id, Residence::kToken, &made, &key, &error) ||
        !CheckPair(token, curve, &key, &error) || !PairwiseTest(token, curve, key, &error))
      return abandon(error);
    keys.push_back(key);
  }
  // The last look: a signal that comes later no longer undoes the run, and takes effect when held
  // is destroyed.
  if (const int sig = held.Pending()) return abandon(Interrupted(sig));
  std::vector<std::string> points;
  for (const MadeKey &key : keys) points.push_back(key.xy);
  QByteArray value;
  bool placedSome = false;
  if (!files.Write(curve, points, &value, &placedSome, &error)) {
    if (!placedSome) return abandon(error);
    // A public file may already be in place, and destroying its private key would leave a file
    // whose key is gone for good.
    made.Keep();
    return Fail(error +
                "; files of the set may be in place, so the run's objects are kept: check the set "
                "with quorix-keycheck --token");
  }
  // The files are in place, so the pairs have to outlive this function; without this call the
  // destructor would destroy them on return.
  made.Keep();
  for (size_t i = 0; i < keys.size(); ++i)
    Put(stdout, PacketIndexText(static_cast<int>(i)).toStdString() + " " + keys[i].label + " id " +
                    HexOf(keys[i].id) + " " + ShownPath(files.packet(static_cast<int>(i)).publicKey) + "\n");
  Put(stdout, "table hash " + ShownPath(files.table()) + "\n" + Hex(value) + "\n");
  // An output error changes just the exit code here; the keys and files stay.
  return Finish(kMade);
}

}  // namespace qkg::tokengen
