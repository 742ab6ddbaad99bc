// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "path_bytes.h"
#include "value_choice.h"
#include "version.h"

namespace qkg::keycheck {

namespace {

// Turns a finished report and the readout check into output: single lines for people, the value in
// the format asked for, and one JSON document. The functions build and return text or JSON from
// their arguments and leave the report as it is. The lines carry their own line end, so a caller
// can write them one after another. The U-Boot commands that burn the value and the hint that
// reads it back split the words with the same helper, and so name the same banks. The JSON is
// built with one list of names that fills up on the way.
const char kRed[] = "\x1b[31m";
const char kGreen[] = "\x1b[32m";
const char kYellow[] = "\x1b[33m";
const char kReset[] = "\x1b[0m";

// The reset follows the text directly; callers add the line end after it, so no colour runs into
// the next line.
std::string Paint(const std::string &text, const char *colour, bool on) {
  return on ? colour + text + kReset : text;
}

QString Text(const std::string &s) { return QString::fromStdString(s); }

// No bytes become null rather than an empty string, so a reader can tell a digest that was not
// taken.
QJsonValue HexOrNull(const QByteArray &bytes) {
  return bytes.isEmpty() ? QJsonValue() : QJsonValue(QString::fromLatin1(bytes.toHex()));
}

// A name in JSON: exact when its bytes are UTF-8 (JSON escapes control
// characters itself); else as ShownPath shows it, and listed in escaped.
class NameList {
 public:
  // Callers pass every path through here. A path that is not UTF-8 cannot stand in JSON exactly,
  // and its entry in the list tells a reader that the string is only a way of showing it.
  QJsonValue operator()(const QString &name) {
    if (PathIsUtf8(name)) return name;
    const QString shown = Text(ShownPath(name));
    // A path can come up several times, as a file and again in a finding; it is listed once.
    if (!escaped_.contains(shown)) escaped_.append(shown);
    return shown;
  }
  QJsonArray escaped() const {
    QJsonArray list;
    for (const QString &n : escaped_) list.append(n);
    return list;
  }

 private:
  QStringList escaped_;
};

// There are three outcomes: null when the owner is not known, an object with a null name when the
// uid has no user name, and an object with both.
QJsonValue OwnerJson(bool known, uid_t uid) {
  if (!known) return QJsonValue();
  QJsonObject o;
  // Widened so that a large unsigned uid, such as 4294967294, does not turn negative.
  o["uid"] = static_cast<qint64>(uid);
  const std::string name = UserName(uid);
  o["name"] = name.empty() ? QJsonValue() : QJsonValue(Text(name));
  return o;
}

// A fact that could not be found out is null, while present is true or false in every case. The
// callers add their own keys to the object they get back.
QJsonObject FileJson(const FileFacts &file, NameList &names) {
  QJsonObject o;
  o["path"] = names(file.path);
  o["present"] = file.present;
  o["mode"] = file.modeKnown ? QJsonValue(Text(ModeText(file.mode))) : QJsonValue();
  o["size"] = file.sizeKnown ? QJsonValue(static_cast<qint64>(file.size)) : QJsonValue();
  o["owner"] = OwnerJson(file.ownerKnown, file.uid);
  o["sha256"] = HexOrNull(file.sha256);
  o["file_sha256"] = HexOrNull(file.sha256);  // the same digest, named as a file's, not a key's
  return o;
}

QJsonArray WordsJson(const Words &words) {
  QJsonArray list;
  for (uint32_t w : words) list.append(Text(WordText(w)));
  return list;
}

const char *OrderWord(WordOrder order) { return order == WordOrder::kLittle ? "le" : "be"; }

QJsonValue CurveJson(const Curve *curve) { return curve != nullptr ? QJsonValue(curve->name) : QJsonValue(); }

QJsonObject PacketJson(const PacketReport &p, NameList &names) {
  QJsonObject o;
  o["index"] = p.index;
  o["curve"] = CurveJson(p.curve);
  o["verdict"] = p.ok ? "ok" : "failed";
  QJsonObject prv = FileJson(p.privateKey, names);
  prv["cipher"] = p.cipher.empty() ? QJsonValue() : QJsonValue(Text(p.cipher));
  prv["opened"] = p.opened;
  // This stores the object as it is now; a key added to prv afterwards would not reach o, so
  // cipher and opened are set first. The same holds for pub and hash below.
  o["private_key"] = prv;
  QJsonObject pub = FileJson(p.publicKey, names);
  // The digests from here on are of the key, unlike the sha256 that FileJson wrote, which is of
  // the file's bytes.
  pub["sha256_xy"] = HexOrNull(p.publicKeyHash);
  pub["record_hash"] = HexOrNull(p.recordHash);
  pub["spki_sha256"] = HexOrNull(p.spkiSha256);
  pub["spki_sha384"] = HexOrNull(p.spkiSha384);
  o["public_key"] = pub;
  QJsonObject hash = FileJson(p.hash, names);
  hash["content"] = HexOrNull(p.hashFileContent);
  o["hash_file"] = hash;
  return o;
}

}  // namespace

bool UseColour(bool isTerminal, const char *noColor, const char *term) {
  // Only the pointer is tested, so a noColor that is an empty string turns colour off as well.
  if (!isTerminal || noColor != nullptr) return false;
  // A missing terminal name does not rule colour out; only the name "dumb" does.
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

std::string PacketLine(const Report &report, const PacketReport &packet, bool colour) {
  const std::string index = report.set.numbered ? PacketIndexText(packet.index).toStdString() : "-";
  // A curve that was recognised gives its own name; otherwise the name kept in the packet is
  // shown, and "?" when there is none.
  const std::string curve = packet.curve != nullptr     ? std::string(packet.curve->name)
                            : !packet.curveName.empty() ? packet.curveName
                                                        : std::string("?");
  const std::string verdict = packet.ok ? Paint("ok", kGreen, colour) : Paint("FAILED", kRed, colour);
  return index + " " + curve + " " + verdict + "\n";
}

std::string PublicSetLine(const Report &report) {
  if (!report.token.checked) return "no private-key files: a public set; the pairs were not checked\n";
  const bool all =
      !report.token.keys.empty() &&
      std::all_of(report.token.keys.begin(), report.token.keys.end(),
                  [](const TokenPairs::Key &k) { return k.found && k.attributes && k.signature; });
  return std::string("pairs checked in the token ") + report.token.token + ": " +
         (all ? "each private key is there, sensitive, never extractable, local, sign-only, and signed a "
                "fresh "
                "challenge\n"
              : "see the findings\n");
}

std::string TableLine(const Report &report, bool colour) {
  // Only findings that belong to no packet and are not about the readout count against the table.
  // A finding with packet 2 shows on that packet's line and leaves this one alone.
  const bool setWide = std::any_of(report.findings.begin(), report.findings.end(),
                                   [](const Finding &f) { return f.packet < 0 && !f.readout; });
  const std::string curve = report.curve != nullptr ? report.curve->name : "?";
  // A set-wide finding wins over tableChecked, so a table that was checked and found wrong says
  // FAILED; UNCHECKED is left for a table with neither.
  const std::string verdict = setWide               ? Paint("FAILED", kRed, colour)
                              : report.tableChecked ? Paint("ok", kGreen, colour)
                                                    : Paint("UNCHECKED", kYellow, colour);
  return "table " + curve + " " + verdict + "\n";
}

std::string ValueHeading(const Report &report) {
  const std::string curve = report.curve != nullptr ? report.curve->name : "?";
  const std::string users = ValueUsers(report.valueKind);
  // A value no file of the set holds is computed from the key it is of.
  const bool computed = report.valueKind != ValueKind::kXy ||
                        (report.valuePacket >= 0 && report.set.numbered && report.packets.size() == 1);
  return "value to program: " + ValueWhat(report) + " (" + curve + ")" + (users.empty() ? "" : ", " + users) +
         (computed ? ", computed from " : ", from ") + ShownPath(report.valueFile) + "\n";
}

// Splits the words into runs that each stay inside one bank, in order and without gaps. With 8
// words, 4 words a bank and a start at bank 3 word 2, the runs are bank 3 word 2 (words 0..1),
// bank 4 word 0 (words 2..5) and bank 5 word 0 (words 6..7).
std::vector<FuseRun> FuseRuns(size_t wordCount, const FuseLayout &layout) {
  std::vector<FuseRun> runs;
  unsigned bank = layout.bank, word = layout.word;
  size_t first = 0;
  // The second condition keeps the unsigned subtraction below from wrapping and each run from
  // being empty, which would loop for ever. A start word at or past the end of the bank gives no
  // runs.
  while (first < wordCount && layout.bankWords > word) {
    FuseRun run;
    run.bank = bank;
    run.word = word;
    run.first = first;
    // The smaller of the room left in the bank and the words left; in the example the first run
    // has min(4 - 2, 8) = 2.
    run.count = std::min<size_t>(layout.bankWords - word, wordCount - first);
    runs.push_back(run);
    first += run.count;
    ++bank;
    // Only the first bank can start in its middle.
    word = 0;
  }
  return runs;
}

std::string FuseReadLine(const QByteArray &value, const FuseLayout &layout, WordOrder order) {
  std::string commands;
  const std::vector<FuseRun> runs = FuseRuns(static_cast<size_t>(value.size() / 4), layout);
  // Joins the commands as a sentence does: two runs give "A and B", three give "A, B and C".
  for (size_t i = 0; i < runs.size(); ++i)
    commands += std::string(i == 0                 ? ""
                            : i + 1 == runs.size() ? " and "
                                                   : ", ") +
                "'fuse read " + std::to_string(runs[i].bank) + " " + std::to_string(runs[i].word) + " " +
                std::to_string(runs[i].count) + "'";
  return std::string("U-Boot lines: ") + WordOrderName(order) + " words from bank " +
         std::to_string(layout.bank) + " word " + std::to_string(layout.word) + " on, " +
         std::to_string(layout.bankWords) + (layout.bankWords == 1 ? " word" : " words") +
         " a bank; burn them, reset, read them back with " + commands +
         ", and check the saved lines with --expect @FILE\n";
}

// Takes from the report the two names the C header needs, so FormatValue can do without the
// report. A kXy value gets a plainer phrase when it is the table hash or comes from a set that is
// not numbered; the rest use the phrase of the heading.
ValueLabel LabelOf(const Report &report) {
  ValueLabel label;
  label.cName = ValueCName(report);
  if (report.valueKind == ValueKind::kXy && report.valuePacket < 0)
    label.what = "table hash of a numbered set";
  else if (report.valueKind == ValueKind::kXy && !report.set.numbered)
    label.what = "public-key hash of a packet";
  else
    label.what = ValueWhat(report);
  return label;
}

std::string FormatValue(const QByteArray &value, ValueFormat format, const ValueLabel &label, WordOrder order,
                        const FuseLayout &layout) {
  // Each format but kC returns from its case. The C header is built after the switch.
  switch (format) {
    case ValueFormat::kUboot: {
      // -y: each line is one command; without it U-Boot would take the next
      // pasted line as the answer to its question.
      const Words words = ValueWords(value, order);
      std::string text;
      for (const FuseRun &run : FuseRuns(words.size(), layout)) {
        text += "fuse prog -y " + std::to_string(run.bank) + " " + std::to_string(run.word);
        // The run's first is an index into all the words, while its word is the place in the bank;
        // they differ from the second bank on.
        for (size_t i = run.first; i < run.first + run.count; ++i) text += " " + WordText(words[i]);
        text += "\n";
      }
      return text;
    }
    case ValueFormat::kHex:
      return value.toHex().toStdString() + "\n";
    case ValueFormat::kBase64:
      return value.toBase64().toStdString() + "\n";
    case ValueFormat::kWords: {
      std::string text =
          std::string("byte order: ") + WordOrderName(order) + ", word i is bytes 4i..4i+3 " +
          (order == WordOrder::kLittle ? "with byte 4i least significant" : "with byte 4i most significant") +
          "\n";
      const Words words = ValueWords(value, order);
      for (size_t i = 0; i < words.size(); ++i) text += std::to_string(i) + " " + WordText(words[i]) + "\n";
      return text;
    }
    case ValueFormat::kC:
      break;
  }
  const std::string &name = label.cName;
  std::string guard;
  // Changes ASCII letters only, whatever the locale, and keeps digits and underscores: "key_hash"
  // gives the guard KEY_HASH_H. The name is used unchanged for the array, so it must be a valid C
  // identifier.
  for (char ch : name) guard += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
  guard += "_H";
  std::string c = "/* The value to program: the " + label.what +
                  ", as quorix-keycheck checked it. */\n"
                  "#ifndef " +
                  guard + "\n#define " + guard + "\n\n#include <stdint.h>\n\n" + "static const uint8_t " +
                  name + "[" + std::to_string(value.size()) + "] = {\n";
  for (qsizetype i = 0; i < value.size(); ++i) {
    char byte[8];
    // Without the cast a byte such as 0xE8 could be negative as a char and print as 0xffffffe8.
    // With it the text is four characters and fits the buffer.
    snprintf(byte, sizeof byte, "0x%02x", static_cast<unsigned char>(value[i]));
    // Eight bytes go on a line: indexes 0, 8, 16 and so on start one with the indent, the others
    // follow after one blank.
    c += (i % 8 == 0 ? "    " : " ") + std::string(byte) + ",";
    // The second test ends a last line that is not full. For 32 bytes both tests hold at index 31,
    // and one line end is written.
    if (i % 8 == 7 || i + 1 == value.size()) c += "\n";
  }
  return c + "};\n\n#endif /* " + guard + " */\n";
}

std::string ReadoutTable(const QByteArray &value, const QByteArray &readout, WordOrder order) {
  const Words want = ValueWords(value, order);
  Words got = ValueWords(readout, order);
  // Makes both lists equally long, so the loop can index got by the value's words; words the
  // readout lacks show as zero.
  got.resize(want.size(), 0);
  std::string text = std::string("word  value       device      (") + WordOrderName(order) + " words)\n";
  for (size_t i = 0; i < want.size(); ++i)
    text += std::to_string(i) + "     " + WordText(want[i]) + "  " + WordText(got[i]) +
            (want[i] == got[i] ? "" : "  differs") + "\n";
  return text;
}

std::string ReadoutLine(const ReadoutCheck &readout) {
  // An equal readout takes the plain sentence even when the question was whether it can be burned,
  // since nothing remains to burn. The sentence here denies extra bits without testing for them,
  // so it is true only of a comparison that is Burnable.
  if (readout.burnable && readout.comparison.verdict != ReadoutVerdict::kEqual)
    return "readout: burnable: " + std::to_string(readout.comparison.missingBits) + " of the value's " +
           std::to_string(readout.comparison.valueBits) +
           " bits remain to burn, and the device holds no "
           "bit the value does not have\n";
  return "readout: " + ReadoutSentence(readout.comparison) + "\n";
}

std::string FindingLine(const Finding &finding, bool colour) {
  return std::string(kProgramName) + ": " +
         Paint(ShownPath(finding.file) + ": " + finding.message, kRed, colour) + "\n";
}

std::string WarningLine(const std::string &text, bool colour) {
  return std::string(kProgramName) + ": " + Paint("warning: " + text, kYellow, colour) + "\n";
}

QByteArray ReportJson(const Report &report, const QString &folder, const std::vector<std::string> &warnings,
                      const TrustedOwners &trusted, WordOrder order, const ReadoutCheck &readout) {
  // One list for the whole document, handed by reference to the helpers, so that a name escaped in
  // any part of it is collected.
  NameList names;
  QJsonObject o;
  o["schema_version"] = kJsonSchemaVersion;
  o["program"] = kProgramName;
  o["version"] = QKG_VERSION;
  o["folder"] = folder.isEmpty() ? QJsonValue() : names(folder);
  o["ok"] = report.ok();
  o["layout"] =
      report.packets.empty() ? QJsonValue() : QJsonValue(report.set.numbered ? "numbered" : "single");
  o["packet_count"] = static_cast<int>(report.packets.size());
  o["curve"] = CurveJson(report.curve);
  o["curve_selector"] = report.curve != nullptr ? QJsonValue(report.curve->selector) : QJsonValue();
  o["passwords_checked"] = report.passwordsChecked;
  o["private_key_files"] = report.privateKeyFiles;
  // There are two ways to true: the private-key files were there and the passwords checked, or the
  // token was checked and every key in it passed all three tests. One key with a bad signature
  // makes the second false, and so does an empty list.
  o["pairs_checked"] =
      (report.passwordsChecked && report.privateKeyFiles) ||
      (report.token.checked && !report.token.keys.empty() &&
       std::all_of(report.token.keys.begin(), report.token.keys.end(),
                   [](const TokenPairs::Key &k) { return k.found && k.attributes && k.signature; }));
  if (!report.token.checked) {
    // Null says the token was not looked at; a token that was checked and found empty gives an
    // object with empty lists.
    o["token"] = QJsonValue();
  } else {
    QJsonObject t;
    t["uri"] = Text(report.token.uri);
    t["token"] = Text(report.token.token);
    t["label_prefix"] = report.token.prefix.empty() ? QJsonValue() : QJsonValue(Text(report.token.prefix));
    QJsonArray keys;
    for (const TokenPairs::Key &k : report.token.keys) {
      QJsonObject key;
      key["index"] = k.index;
      key["found"] = k.found;
      // A key that was not found has no label or id to show, but its two results are still written
      // as true or false.
      key["label"] = k.found ? QJsonValue(Text(k.label)) : QJsonValue();
      key["id"] = k.found ? QJsonValue(Text(k.id)) : QJsonValue();
      key["attributes_ok"] = k.attributes;
      key["signature_ok"] = k.signature;
      keys.append(key);
    }
    t["keys"] = keys;
    QJsonArray strays;
    for (const std::string &stray : report.token.strays) strays.append(Text(stray));
    t["objects_of_no_file"] = strays;
    o["token"] = t;
  }
  QJsonArray owners;
  // These uids were given rather than looked up, so they count as known.
  for (uid_t uid : trusted.uids) owners.append(OwnerJson(true, uid));
  o["trusted_owners"] = owners;
  o["word_order"] = OrderWord(order);
  o["value_asked"] = ValueKindOption(report.valueKind);
  QJsonArray packets;
  for (const PacketReport &p : report.packets) packets.append(PacketJson(p, names));
  o["packets"] = packets;
  if (report.set.numbered) {
    QJsonObject table = FileJson(report.tableFile, names);
    table["content"] = HexOrNull(report.tableFileContent);
    table["expected"] = HexOrNull(report.expectedTableHash);
    table["checked"] = report.tableChecked;
    o["table_hash_file"] = table;
  } else {
    o["table_hash_file"] = QJsonValue();
  }
  QJsonArray findings;
  for (const Finding &f : report.findings) {
    QJsonObject finding;
    finding["file"] = names(f.file);
    // A negative number marks a finding about the set as a whole, which JSON shows as null.
    finding["packet"] = f.packet >= 0 ? QJsonValue(f.packet) : QJsonValue();
    finding["message"] = Text(f.message);
    finding["about_readout"] = f.readout;
    findings.append(finding);
  }
  o["findings"] = findings;
  QJsonArray warningList;
  for (const std::string &w : warnings) warningList.append(Text(w));
  o["warnings"] = warningList;
  if (report.value.isEmpty()) {
    o["value_to_program"] = QJsonValue();
  } else {
    QJsonObject value;
    value["kind"] = ValueJsonKind(report);
    value["packet"] = report.valuePacket >= 0 ? QJsonValue(report.valuePacket) : QJsonValue();
    const std::string users = ValueUsers(report.valueKind);
    value["checked_by"] = users.empty() ? QJsonValue() : QJsonValue(Text(users));
    value["file"] = names(report.valueFile);
    value["hex"] = QString::fromLatin1(report.value.toHex());
    value["base64"] = QString::fromLatin1(report.value.toBase64());
    // Both orders are written whatever order was asked for, so a reader can pick one by its key.
    // The readout's words below come in the order asked for alone, which word_order names.
    value["words_le"] = WordsJson(ValueWords(report.value, WordOrder::kLittle));
    value["words_be"] = WordsJson(ValueWords(report.value, WordOrder::kBig));
    o["value_to_program"] = value;
  }
  if (!readout.given) {
    o["readout"] = QJsonValue();
  } else {
    QJsonObject r;
    r["source"] = names(readout.source);
    r["hex"] = QString::fromLatin1(readout.readout.toHex());
    r["words"] = WordsJson(ValueWords(readout.readout, order));
    r["question"] = readout.burnable ? "burnable" : "equal";
    // A readout can be given and still not be compared. Its bytes are shown then, the verdict and
    // both bit counts are null, and holds is false, because Holds() asks for a comparison first.
    r["compared"] = readout.compared;
    r["verdict"] =
        readout.compared ? QJsonValue(ReadoutVerdictName(readout.comparison.verdict)) : QJsonValue();
    r["holds"] = readout.Holds();
    r["bits_to_burn"] = readout.compared ? QJsonValue(readout.comparison.missingBits) : QJsonValue();
    r["extra_bits"] = readout.compared ? QJsonValue(readout.comparison.extraBits) : QJsonValue();
    o["readout"] = r;
  }
  // This has to come after the last use of names, or names escaped later would be missing. Where
  // it stands here does not affect the output, since QJsonObject sorts its keys.
  o["escaped_names"] = names.escaped();
  return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

}  // namespace qkg::keycheck
