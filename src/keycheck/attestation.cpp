// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "attestation.h"

#include <ctime>
#include <map>
#include <set>

#include <unistd.h>

#include "canonical_json.h"
#include "dsse.h"
#include "key_paths.h"
#include "path_bytes.h"
#include "public_key.h"
#include "record_hash.h"
#include "record_signature.h"
#include "set.h"
#include "version.h"

namespace qkg::keycheck {

namespace {

using Type = JsonValue::Type;

JsonValue Str(const std::string &s) { return JsonValue::String(s); }
// toHex gives lower-case digits, the form IsHex demands when the record is read back.
JsonValue Hex(const QByteArray &bytes) { return Str(bytes.toHex().toStdString()); }
QByteArray Sha256Bytes(const std::string &data) {
  return Sha256Array(reinterpret_cast<const unsigned char *>(data.data()), static_cast<int>(data.size()));
}

// The closing slash makes a prefix test stop at a folder boundary: without it "/k2/a.bin" would
// count as lying below "/k".
QString WithSlash(const QString &folder) { return folder.endsWith('/') ? folder : folder + '/'; }

// A name as a record holds it: UTF-8, or as the checker shows names.
std::string RecordedWord(const QString &word) {
  // A word that is not UTF-8 is recorded in its display form instead of failing the record. That
  // is acceptable for command words, operators and the readout's source, which verification does
  // not turn back into paths; file names go through NameBelow, which refuses them.
  return PathIsUtf8(word) ? PathBytes(word).toStdString() : ShownPath(word);
}

// path below folder, in UTF-8; false when it is not below it or not UTF-8.
bool NameBelow(const QString &path, const QString &folder, std::string *name, std::string *error) {
  // The test compares text and resolves nothing, so path and folder must be spelled the same way.
  // With folder "/k", "/k/a.bin" gives the name "a.bin"; "/k/" itself is refused because nothing
  // would be left as a name.
  const QString base = WithSlash(folder);
  if (!path.startsWith(base) || path.size() == base.size()) {
    *error = ShownPath(path) + " is not in " + ShownPath(folder) +
             ", so a record could not name it; give a FOLDER that holds every file of the set";
    return false;
  }
  // The whole path is tested, so a folder part that is not UTF-8 is refused too. *name is written
  // only after both tests pass, and *error only when one fails.
  if (!PathIsUtf8(path)) {
    *error = ShownPath(path) + ": its name is not UTF-8, which a record cannot hold";
    return false;
  }
  *name = PathBytes(path.mid(base.size())).toStdString();
  return true;
}

// The files of a set, in packet order (private key, public key, hash), the table last.
std::vector<QString> SetFiles(const PacketSet &set) {
  // MakeRecord lists its subjects in this order, and CheckSubjects walks the same list to look for
  // files the record does not hold. A new kind of set file has to be added here to be seen by
  // both.
  std::vector<QString> files;
  for (const KeyFiles &p : set.packets) files.insert(files.end(), {p.privateKey, p.publicKey, p.hash});
  if (set.numbered) files.push_back(set.tableFile);
  return files;
}

const char *OrderWord(WordOrder order) { return order == WordOrder::kLittle ? "le" : "be"; }

// The words are the same bytes as hex, split in the given word order. The caller passes the order
// used for the recorded value, so both lists of words in a record read alike.
JsonValue ReadoutJson(const ReadoutCheck &readout, WordOrder order) {
  JsonValue r = JsonValue::Object();
  r.Set("source", Str(RecordedWord(readout.source)));
  r.Set("hex", Hex(readout.readout));
  std::vector<JsonValue> words;
  for (uint32_t w : ValueWords(readout.readout, order)) words.push_back(Str(WordText(w)));
  r.Set("words", JsonValue::Array(std::move(words)));
  r.Set("question", Str(readout.burnable ? "burnable" : "equal"));
  r.Set("verdict", Str(ReadoutVerdictName(readout.comparison.verdict)));
  r.Set("holds", JsonValue::Bool(readout.Holds()));
  return r;
}

}  // namespace

std::string UtcNow() {
  const time_t now = time(nullptr);
  struct tm utc {};
  gmtime_r(&now, &utc);
  // The format yields 20 characters for a four-digit year, so 32 bytes leave room for the
  // terminator. The Z is literal text and is true only because gmtime_r gives UTC.
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string HostName() {
  // The buffer starts zeroed and gethostname is told it is one byte shorter, so the last byte
  // stays zero and a name that was cut off still ends as a C string.
  char name[256] = {0};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  const std::string host = name;
  // A name that is not UTF-8 is dropped, since it goes into JSON text as it stands; the record
  // then holds an empty host.
  return IsUtf8(host) ? host : std::string();
}

// Builds the statement first, then serialises it once and lets each key sign those bytes. Every
// failure returns an empty string with *error set, so a caller never gets a record signed by some
// of the keys.
std::string MakeRecord(const Report &report, const RecordContext &context, const std::vector<PkeyPtr> &keys,
                       std::string *error) {
  // The checks protect the code below: the curve is dereferenced at once, and keys[i] is paired
  // with packets[i] by position when signing, so the two lists must be equally long.
  if (!report.ok() || report.curve == nullptr || keys.size() != report.packets.size()) {
    *error = "only a set whose every key was opened and found sound can be recorded";
    return {};
  }
  const Curve &curve = *report.curve;
  JsonValue statement = JsonValue::Object();
  statement.Set("_type", Str(kStatementType));
  statement.Set("predicateType", Str(kCeremonyPredicateType));

  std::vector<JsonValue> subjects;
  // The digests come from the report and no file is opened here, so the record describes the bytes
  // the check saw, even if a file has changed since. They are keyed by path because SetFiles
  // yields paths.
  std::map<QString, QByteArray> digests;
  for (const PacketReport &p : report.packets)
    for (const FileFacts *f : {&p.privateKey, &p.publicKey, &p.hash}) digests[f->path] = f->sha256;
  if (report.set.numbered) digests[report.tableFile.path] = report.tableFile.sha256;
  for (const QString &path : SetFiles(report.set)) {
    std::string name;
    if (!NameBelow(path, context.folder, &name, error)) return {};
    JsonValue digest = JsonValue::Object();
    digest.Set("sha256", Hex(digests[path]));
    JsonValue subject = JsonValue::Object();
    subject.Set("name", Str(name));
    subject.Set("digest", digest);
    subjects.push_back(std::move(subject));
  }
  statement.Set("subject", JsonValue::Array(std::move(subjects)));

  JsonValue predicate = JsonValue::Object();
  JsonValue program = JsonValue::Object();
  program.Set("name", Str(kProgramName));
  program.Set("version", Str(QKG_VERSION));
  predicate.Set("program", program);

  JsonValue set = JsonValue::Object();
  set.Set("layout", Str(report.set.numbered ? "numbered" : "single"));
  set.Set("packet_count", JsonValue::Integer(static_cast<int64_t>(report.packets.size())));
  set.Set("curve", Str(curve.name));
  JsonValue bases = JsonValue::Object();
  // One variable serves the base paths, the value file and the signers' public keys in turn. Each
  // use must follow a successful NameBelow, or the previous name would be recorded again.
  std::string name;
  if (!NameBelow(context.basePaths.privateKey, context.folder, &name, error)) return {};
  bases.Set("private_key", Str(name));
  if (!NameBelow(context.basePaths.publicKey, context.folder, &name, error)) return {};
  bases.Set("public_key", Str(name));
  if (!NameBelow(context.basePaths.hash, context.folder, &name, error)) return {};
  bases.Set("public_key_hash", Str(name));
  set.Set("base_paths", bases);
  predicate.Set("set", set);

  JsonValue value = JsonValue::Object();
  value.Set("kind", Str(report.set.numbered ? "table_hash" : "public_key_hash"));
  // The value file must lie below the folder like the subjects do. ReadStatement does not read
  // this member: verification computes the value from the public keys and compares it with hex.
  if (!NameBelow(report.valueFile, context.folder, &name, error)) return {};
  value.Set("file", Str(name));
  value.Set("hex", Hex(report.value));
  value.Set("word_order", Str(OrderWord(context.wordOrder)));
  std::vector<JsonValue> words;
  for (uint32_t w : ValueWords(report.value, context.wordOrder)) words.push_back(Str(WordText(w)));
  value.Set("words", JsonValue::Array(std::move(words)));
  predicate.Set("value", value);

  JsonValue check = JsonValue::Object();
  check.Set("verdict", Str("ok"));
  check.Set("passwords_checked", JsonValue::Bool(report.passwordsChecked));
  // Three cases are kept apart: "ok" or "unchecked" for a numbered set, depending on whether its
  // table was checked, and a default JsonValue for a single packet, which has no table.
  check.Set("table_verdict",
            report.set.numbered ? Str(report.tableChecked ? "ok" : "unchecked") : JsonValue());
  // A readout is recorded only when the caller passed one and it was actually given; a null
  // pointer and an unset readout come out the same.
  check.Set("readout", context.readout != nullptr && context.readout->given
                           ? ReadoutJson(*context.readout, context.wordOrder)
                           : JsonValue());
  std::vector<JsonValue> command;
  for (const QString &word : context.commandLine) command.push_back(Str(RecordedWord(word)));
  check.Set("command_line", JsonValue::Array(std::move(command)));
  predicate.Set("check", check);

  // This list is part of the payload, so the signatures cover it. CheckSignatures takes from it
  // which packets must have signed and with which key.
  std::vector<JsonValue> signers;
  for (const PacketReport &p : report.packets) {
    JsonValue signer = JsonValue::Object();
    signer.Set("packet", JsonValue::Integer(p.index));
    if (!NameBelow(p.publicKey.path, context.folder, &name, error)) return {};
    signer.Set("public_key", Str(name));
    // The same hash is written as the keyid of the signature entry below. Verification pairs
    // signer and entry by comparing these two texts, so both must be derived alike.
    signer.Set("keyid", Hex(p.publicKeyHash));
    signer.Set("signature_algorithm", Str(SignatureAlgorithm(curve)));
    signers.push_back(std::move(signer));
  }
  predicate.Set("signers", JsonValue::Array(std::move(signers)));

  JsonValue ceremony = JsonValue::Object();
  ceremony.Set("time", Str(context.time));
  ceremony.Set("host", Str(context.host));
  std::vector<JsonValue> operators;
  for (const QString &o : context.operators) operators.push_back(Str(RecordedWord(o)));
  ceremony.Set("operators", JsonValue::Array(std::move(operators)));
  predicate.Set("ceremony", ceremony);
  statement.Set("predicate", predicate);

  Envelope envelope;
  envelope.payloadType = kInTotoPayloadType;
  // The statement is finished at this point. A member set after this line would be missing from
  // the payload, and the signatures are made over exactly these bytes together with the payload
  // type.
  envelope.payload = CanonicalJson(statement);
  const std::string pae = Pae(envelope.payloadType, envelope.payload);
  for (size_t i = 0; i < keys.size(); ++i) {
    const PacketReport &p = report.packets[i];
    DsseSignature s;
    s.keyid = p.publicKeyHash.toHex().toStdString();
    // A null key is treated like a refusal to sign, and the signatures already made are discarded
    // with the envelope.
    if (!keys[i] || !SignMessage(keys[i].get(), curve, pae, &s.sig)) {
      *error = "the key of packet " + std::to_string(p.index) + " (" + ShownPath(p.privateKey.path) +
               ") did not sign";
      return {};
    }
    // These members stand beside the signature and outside the signed bytes. Verification uses
    // "packet" to find the entry, but takes the algorithm from the signed signer list.
    s.members = JsonValue::Object();
    s.members.Set("packet", JsonValue::Integer(p.index));
    s.members.Set("signature_algorithm", Str(SignatureAlgorithm(curve)));
    envelope.signatures.push_back(std::move(s));
  }
  return EnvelopeText(envelope);
}

namespace {

// The members of a record that verification reads, checked for type.
struct Signer {
  // ReadStatement accepts only 0 up to the packet count minus one, which lets CheckSignatures use
  // it as an index without a further test.
  int packet = 0;
  std::string publicKey;
  std::string keyid;
  std::string algorithm;
};

struct Subject {
  std::string name;
  std::string sha256;  // hex
};

// Filled step by step by ReadStatement, and complete only when that returns true. curve is then
// non-null and packets at least 1.
struct RecordFields {
  bool numbered = false;
  int packets = 0;
  const Curve *curve = nullptr;
  KeyFiles bases;  // relative
  std::string valueHex;
  std::vector<Subject> subjects;
  std::vector<Signer> signers;
};

// Reads typed members and reports through one shared error string. That string must be empty at
// the start, because a message already there is kept.
class Reader {
 public:
  explicit Reader(std::string *error) : error_(error) {}

  // Returns a pointer into object, so the parsed JSON must outlive the result. where is put in
  // front of the member's name to make the message, as in "predicate.set." and "layout".
  const JsonValue *Member(const JsonValue &object, const std::string &where, const char *name, Type type) {
    const JsonValue *member = object.Find(name);
    if (member == nullptr || member->type() != type) {
      // Indexed by the numeric value of Type, so the order of these names must follow the enum; a
      // type added or moved there needs the same change here.
      static const char *const kTypeNames[] = {"null",     "true or false", "an integer",
                                               "a string", "an array",      "an object"};
      Fail(where + name + " is missing or not " + kTypeNames[static_cast<int>(type)]);
      return nullptr;
    }
    return member;
  }
  bool Text(const JsonValue &object, const std::string &where, const char *name, std::string *out) {
    const JsonValue *m = Member(object, where, name, Type::kString);
    if (m != nullptr) *out = m->string();
    return m != nullptr;
  }
  // The first failure wins, so callers may read several members before testing them and still
  // report the earliest problem. Returning false lets a caller write "return r.Fail(...)".
  bool Fail(const std::string &what) {
    if (error_->empty()) *error_ = what;
    return false;
  }

 private:
  std::string *error_;
};

// Upper-case digits are refused. Verification compares digests and key ids as text with the output
// of toHex, so "AB" and "ab" would otherwise count as different hashes.
bool IsHex(const std::string &s, size_t size) {
  if (s.size() != size) return false;
  for (const char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A name that stays in the folder: relative, no "." or ".." part, no empty part.
bool SafeName(const std::string &name) {
  if (name.empty() || name.front() == '/' || name.back() == '/') return false;
  // For "a/b" the parts are "a" (0 to 1) and "b" (2 to 3); start then becomes 4, past the size of
  // 3, and the loop ends. "a//b" gives an empty part at 2 and "a/../b" gives "..", so both are
  // refused.
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = std::min(name.find('/', start), name.size());
    const std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  // A std::string may hold a zero byte, but a C path ends at it, so the file opened could differ
  // from the one named.
  return name.find('\0') == std::string::npos;
}

// The two type texts are compared before anything else, so another kind of statement is refused
// for what it is and not for some absent member. On false, *f may be partly filled and must not be
// used.
bool ReadStatement(const JsonValue &statement, RecordFields *f, std::string *error) {
  Reader r(error);
  std::string text;
  if (!r.Text(statement, "the statement's ", "_type", &text)) return false;
  if (text != kStatementType) return r.Fail("the statement's _type is not " + std::string(kStatementType));
  if (!r.Text(statement, "the statement's ", "predicateType", &text)) return false;
  if (text != kCeremonyPredicateType)
    return r.Fail("its predicateType is not " + std::string(kCeremonyPredicateType));
  const JsonValue *subjects = r.Member(statement, "the statement's ", "subject", Type::kArray);
  const JsonValue *predicate = r.Member(statement, "the statement's ", "predicate", Type::kObject);
  if (subjects == nullptr || predicate == nullptr) return false;
  // A file named twice could carry two different digests, so repeats are refused. Names are
  // compared as text; SafeName has already ruled out spellings such as "a//b" or "./a" for the
  // same file.
  std::set<std::string> names;
  for (size_t i = 0; i < subjects->items().size(); ++i) {
    const JsonValue &s = subjects->items()[i];
    const std::string where = "subject " + std::to_string(i + 1) + ": ";
    if (s.type() != Type::kObject) return r.Fail(where + "is not an object");
    Subject subject;
    const JsonValue *digest = r.Member(s, where, "digest", Type::kObject);
    if (!r.Text(s, where, "name", &subject.name) || digest == nullptr ||
        !r.Text(*digest, where + "digest.", "sha256", &subject.sha256))
      return false;
    if (!SafeName(subject.name)) return r.Fail(where + "its name is not a name inside the folder");
    if (!IsHex(subject.sha256, 64)) return r.Fail(where + "digest.sha256 is not 64 lower-case hex digits");
    if (!names.insert(subject.name).second) return r.Fail(where + "names a file an earlier subject names");
    f->subjects.push_back(subject);
  }
  const JsonValue *set = r.Member(*predicate, "predicate.", "set", Type::kObject);
  const JsonValue *value = r.Member(*predicate, "predicate.", "value", Type::kObject);
  const JsonValue *signers = r.Member(*predicate, "predicate.", "signers", Type::kArray);
  if (set == nullptr || value == nullptr || signers == nullptr) return false;
  std::string layout, curve;
  const JsonValue *count = r.Member(*set, "predicate.set.", "packet_count", Type::kInteger);
  const JsonValue *bases = r.Member(*set, "predicate.set.", "base_paths", Type::kObject);
  if (!r.Text(*set, "predicate.set.", "layout", &layout) || count == nullptr ||
      !r.Text(*set, "predicate.set.", "curve", &curve) || bases == nullptr)
    return false;
  if (layout != "single" && layout != "numbered")
    return r.Fail("predicate.set.layout is neither single nor numbered");
  f->numbered = layout == "numbered";
  // A single set has exactly one packet; a numbered one has one or kMaxPackets. A count of 2 is
  // refused for both layouts, and the cast to int below cannot overflow.
  if (count->integer() != 1 && !(f->numbered && count->integer() == kMaxPackets))
    return r.Fail("predicate.set.packet_count is not a packet count of a " + layout + " set");
  f->packets = static_cast<int>(count->integer());
  for (const Curve &c : kCurves)
    if (curve == c.name) f->curve = &c;
  if (f->curve == nullptr) return r.Fail("predicate.set.curve is none of the four curves");
  std::string base;
  for (const auto &[member, kind] : {std::pair<const char *, PathKind>{"private_key", PathKind::kPrivateKey},
                                     {"public_key", PathKind::kPublicKey},
                                     {"public_key_hash", PathKind::kHash}}) {
    if (!r.Text(*bases, "predicate.set.base_paths.", member, &base)) return false;
    if (!SafeName(base))
      return r.Fail(std::string("predicate.set.base_paths.") + member + " is not a name inside the folder");
    PathOf(f->bases, kind) = PathFromBytes(QByteArray::fromStdString(base));
  }
  if (!r.Text(*value, "predicate.value.", "hex", &f->valueHex)) return false;
  if (!IsHex(f->valueHex, 64)) return r.Fail("predicate.value.hex is not 64 lower-case hex digits");
  for (size_t i = 0; i < signers->items().size(); ++i) {
    const JsonValue &s = signers->items()[i];
    const std::string where = "predicate.signers[" + std::to_string(i) + "].";
    if (s.type() != Type::kObject)
      return r.Fail("predicate.signers[" + std::to_string(i) + "] is not an object");
    Signer signer;
    const JsonValue *packet = r.Member(s, where, "packet", Type::kInteger);
    if (packet == nullptr || !r.Text(s, where, "public_key", &signer.publicKey) ||
        !r.Text(s, where, "keyid", &signer.keyid) ||
        !r.Text(s, where, "signature_algorithm", &signer.algorithm))
      return false;
    // CheckSignatures indexes its packet lists with this number. The range test is done on the
    // JSON integer, before the cast to int could change a large value.
    if (packet->integer() < 0 || packet->integer() >= f->packets)
      return r.Fail(where + "packet is no packet of the set");
    signer.packet = static_cast<int>(packet->integer());
    f->signers.push_back(signer);
  }
  return true;
}

// The first 16 digits are for messages only; keys are matched on the full keyid.
std::string Short(const std::string &hex) { return hex.substr(0, 16); }

// Checks one record against one folder. Run parses the record, reads the folder's public keys once
// into keys_, and the later steps add their findings to result_. An object serves for one Run,
// since result_ is moved out at the end.
class Verifier {
 public:
  Verifier(const QString &recordName, const QString &dir, const std::function<SetFile(const QString &)> &read)
      : recordName_(recordName), dir_(dir), read_(read) {}

  RecordVerification Run(const std::string &record) {
    const ParsedEnvelope parsed = ParseEnvelope(record);
    if (!parsed.ok) return Malformed(parsed.error);
    const Envelope &e = parsed.envelope;
    if (e.payloadType != kInTotoPayloadType)
      return Malformed("is not a ceremony record: its payloadType is not " + std::string(kInTotoPayloadType));
    const ParsedJson statement = ParseJson(e.payload);
    if (!statement.ok)
      return Malformed("is not a ceremony record: its payload is not JSON: " + statement.error);
    if (statement.value.type() != Type::kObject)
      return Malformed("is not a ceremony record: its payload is not a JSON object");
    RecordFields fields;
    std::string error;
    if (!ReadStatement(statement.value, &fields, &error))
      return Malformed("is not a ceremony record: " + error);
    // A form that is not canonical is a finding and not an end: the content could be read, so the
    // files and signatures are still checked and reported.
    if (!parsed.canonical) Add(recordName_, "is not canonical: " + parsed.notCanonical, -1);
    if (!statement.canonical)
      Add(recordName_, "is not canonical: its payload is not in the canonical JSON form", -1);
    // Set before the comparisons because AnotherSet and CheckValue compare the folder's value with
    // it. It is returned even when there are findings.
    result_.value = QByteArray::fromHex(QByteArray::fromStdString(fields.valueHex));

    ResolvedPaths paths =
        ResolvePaths({dir_, fields.bases.publicKey, fields.bases.privateKey, fields.bases.hash});
    const PacketSet set = fields.numbered ? NumberedSet(paths, fields.packets) : SinglePacket(paths);
    // For a numbered record the search for added files covers kMaxPackets packets, whatever the
    // record's count. With one packet recorded, a file of packet 1 found in the folder is still
    // reported.
    const PacketSet candidates = fields.numbered ? NumberedSet(paths, kMaxPackets) : set;

    // ReadKeys must come first, as the value and the signatures are worked out from keys_.
    // AnotherSet comes before the detailed checks so that it can replace their many findings with
    // its one.
    ReadKeys(set, fields);
    if (AnotherSet(fields)) return std::move(result_);
    CheckSubjects(fields, candidates);
    CheckValue(fields);
    CheckSignatures(e, fields);
    // The counts stay 0 as soon as there is one finding. Without findings the signer list names
    // each packet exactly once, so its size is the number of verified signatures.
    if (result_.findings.empty()) {
      result_.signatures = static_cast<int>(fields.signers.size());
      result_.files = static_cast<int>(fields.subjects.size());
    }
    return std::move(result_);
  }

 private:
  RecordVerification Malformed(const std::string &error) {
    result_.malformed = true;
    result_.error = error;
    return std::move(result_);
  }
  void Add(const QString &file, std::string message, int packet) {
    result_.findings.push_back({file, std::move(message), packet});
  }
  QString InDir(const std::string &name) const {
    return WithSlash(dir_) + PathFromBytes(QByteArray::fromStdString(name));
  }

  // The set's own public keys, as the folder holds them.
  void ReadKeys(const PacketSet &set, const RecordFields &f) {
    // Entries keep the order of set.packets, and CheckSignatures looks them up by packet number. A
    // key that cannot be used keeps its place, with xy empty and problem saying why.
    keys_.assign(set.packets.size(), {});
    for (size_t i = 0; i < set.packets.size(); ++i) {
      Key &key = keys_[i];
      key.path = set.packets[i].publicKey;
      const SetFile file = read_(key.path);
      if (file.state != SetFile::State::kRead) {
        key.problem = file.problem;
        continue;
      }
      // Hashed before the content is parsed, so the file's digest is known even when the key in it
      // cannot be used. This is the hash of the whole file, while keyid below is that of X||Y.
      key.fileSha256 = Sha256Bytes(file.bytes).toHex().toStdString();
      const PublicKeyContent content = ReadPublicKeyContent(file.bytes);
      if (!content.ok()) {
        // The curves are compared by address, so both pointers must come from the same table of
        // curves.
        key.problem = content.problem;
      } else if (content.curve != f.curve) {
        key.problem = std::string("is on ") + content.curve->name + ", the record's set on " + f.curve->name;
      } else {
        key.xy = content.xy;
        key.keyid = Sha256Bytes(content.xy).toHex().toStdString();
      }
    }
  }

  // The value the folder's public keys make, or empty when one cannot be read.
  QByteArray FolderValue(const RecordFields &f) const {
    QList<QByteArray> records;
    for (const Key &k : keys_) {
      // One unusable key makes the whole value unknown, and the result is empty rather than a
      // value over the remaining keys.
      if (k.xy.empty()) return {};
      records.append(RecordHash(f.curve->selector, reinterpret_cast<const unsigned char *>(k.xy.data())));
    }
    // A single packet's value is the SHA-256 of its X||Y. A numbered set hashes one record per
    // key, in packet order, into the table hash, even when it has one packet.
    if (!f.numbered) return Sha256Bytes(keys_[0].xy);
    return TableHash(records);
  }

  // A record of another set: its value is not the folder's, and none of its
  // public keys is a file of the folder. One finding says so, not dozens.
  bool AnotherSet(const RecordFields &f) {
    const QByteArray value = FolderValue(f);
    // An empty value means a key could not be read, which does not show that the set is another
    // one, so the detailed checks go on.
    if (value.isEmpty() || value == result_.value) return false;
    std::set<std::string> recorded;
    for (const Subject &s : f.subjects) recorded.insert(s.sha256);
    for (const Key &k : keys_)
      if (recorded.count(k.fileSha256) != 0) return false;
    Add(recordName_,
        "is the record of another set: it records the value " + f.valueHex + ", the public keys in " +
            ShownPath(dir_) + " make " + value.toHex().toStdString(),
        -1);
    return true;
  }

  void CheckSubjects(const RecordFields &f, const PacketSet &candidates) {
    std::set<QString> named;
    for (const Subject &s : f.subjects) {
      const QString path = InDir(s.name);
      // Paths are compared as text with those of SetFiles below, so InDir and ResolvePaths must
      // spell a file of the set the same way, or a recorded file would be reported as added.
      named.insert(path);
      const SetFile file = read_(path);
      if (file.state == SetFile::State::kMissing) {
        Add(path, "is in the record, but missing", -1);
      } else if (file.state != SetFile::State::kRead) {
        Add(path, file.problem, -1);
      } else {
        const std::string sha = Sha256Bytes(file.bytes).toHex().toStdString();
        if (sha != s.sha256)
          Add(path, "differs from the record: its SHA-256 is " + sha + ", the record holds " + s.sha256, -1);
      }
    }
    for (const QString &path : SetFiles(candidates)) {
      // Recorded files were dealt with above. Missing ones are passed over because the candidates
      // may include packets the set does not have.
      if (named.count(path) != 0) continue;
      const SetFile file = read_(path);
      if (file.state != SetFile::State::kMissing)
        Add(path, "is a file of the set that the record does not hold: a file added", -1);
    }
  }

  void CheckValue(const RecordFields &f) {
    const QByteArray value = FolderValue(f);
    // An unknown value adds nothing here; CheckSignatures gives the reason when it reaches that
    // key's signature.
    if (!value.isEmpty() && value != result_.value)
      Add(dir_,
          "its public keys make the value " + value.toHex().toStdString() + ", not the " + f.valueHex +
              " the record holds",
          -1);
  }

  void CheckSignatures(const Envelope &e, const RecordFields &f) {
    // Built from the payload as the envelope carried it, not from the parsed statement written out
    // again, so the signatures are tested against the very bytes recorded.
    const std::string pae = Pae(e.payloadType, e.payload);
    // First the signer list itself is checked: each packet has to appear once. A packet named
    // twice or left out is a finding whatever the signatures say.
    std::vector<bool> signerSeen(static_cast<size_t>(f.packets), false);
    for (const Signer &s : f.signers) {
      if (signerSeen[static_cast<size_t>(s.packet)])
        Add(recordName_, "names packet " + std::to_string(s.packet) + " as a signer twice", s.packet);
      signerSeen[static_cast<size_t>(s.packet)] = true;
    }
    for (int i = 0; i < f.packets; ++i)
      if (!signerSeen[static_cast<size_t>(i)])
        Add(recordName_, "does not name the key of packet " + std::to_string(i) + " as a signer", i);

    // An envelope entry can answer for one signer only. If two entries carry the same keyid and
    // packet, the first is taken and the second is reported at the end as belonging to no signer.
    std::vector<bool> used(e.signatures.size(), false);
    for (const Signer &s : f.signers) {
      const size_t packet = static_cast<size_t>(s.packet);
      const Key &key = keys_[packet];
      const std::string who = "packet " + PacketIndexText(s.packet).toStdString() + ", key " + Short(s.keyid);
      if (s.algorithm != SignatureAlgorithm(*f.curve))
        Add(recordName_, "names " + s.algorithm + " for " + who + ", not " + SignatureAlgorithm(*f.curve),
            s.packet);
      // The entry that names this key; its members are hints, the signed signer list decides.
      int found = -1;
      for (size_t j = 0; j < e.signatures.size() && found < 0; ++j) {
        const JsonValue *p = e.signatures[j].members.Find("packet");
        if (!used[j] && e.signatures[j].keyid == s.keyid && p != nullptr && p->type() == Type::kInteger &&
            p->integer() == s.packet)
          found = static_cast<int>(j);
      }
      if (found < 0) {
        Add(recordName_, "holds no signature of " + who, s.packet);
        continue;
      }
      // Marked before the key is examined: an entry whose key is unusable or different gets its
      // own finding below and must not be reported again as unclaimed.
      used[static_cast<size_t>(found)] = true;
      const std::string entry = "signature " + std::to_string(found + 1) + " (" + who + ")";
      if (key.xy.empty()) {
        Add(key.path, entry + " cannot be verified: the public key " + key.problem, s.packet);
        continue;
      }
      // Tested before the signature so that an exchanged public key is reported against its own
      // file with both hashes, and not merely as a signature that does not verify.
      if (key.keyid != s.keyid) {
        Add(key.path,
            "is not the key the record names for packet " + PacketIndexText(s.packet).toStdString() +
                ": its SHA-256 of X||Y is " + key.keyid + ", the record's " + s.keyid,
            s.packet);
        continue;
      }
      if (!VerifyMessage(*f.curve, key.xy, pae, e.signatures[static_cast<size_t>(found)].sig))
        Add(recordName_, entry + " does not verify against " + ShownPath(key.path), s.packet);
    }
    for (size_t j = 0; j < e.signatures.size(); ++j)
      if (!used[j])
        Add(recordName_, "signature " + std::to_string(j + 1) + " is by no key the record names as a signer",
            -1);
  }

  // An empty xy marks a key that cannot be used. fileSha256 may still be set then, and problem is
  // worded to follow "the public key" in a message.
  struct Key {
    QString path;
    std::string problem;
    std::string xy;
    std::string keyid;
    std::string fileSha256;
  };

  QString recordName_;
  QString dir_;
  // A reference, not a copy: the function must outlive the Verifier. VerifyRecord keeps to this,
  // as its Verifier ends within the call that was given read.
  const std::function<SetFile(const QString &)> &read_;
  std::vector<Key> keys_;
  RecordVerification result_;
};

}  // namespace

RecordVerification VerifyRecord(const std::string &record, const QString &recordName, const QString &dir,
                                const std::function<SetFile(const QString &)> &read) {
  return Verifier(recordName, dir, read).Run(record);
}

}  // namespace qkg::keycheck
