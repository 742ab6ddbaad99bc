// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "version.h"

namespace qkg::keycheck {

namespace {

const char kRed[] = "\x1b[31m";
const char kGreen[] = "\x1b[32m";
const char kYellow[] = "\x1b[33m";
const char kReset[] = "\x1b[0m";

std::string Paint(const std::string &text, const char *colour, bool on) {
  return on ? colour + text + kReset : text;
}

QString Text(const std::string &s) { return QString::fromStdString(s); }

QJsonValue HexOrNull(const QByteArray &bytes) {
  return bytes.isEmpty() ? QJsonValue() : QJsonValue(QString::fromLatin1(bytes.toHex()));
}

QJsonObject FileJson(const FileFacts &file) {
  QJsonObject o;
  o["path"] = file.path;
  o["present"] = file.present;
  o["mode"] = file.modeKnown ? QJsonValue(Text(ModeText(file.mode))) : QJsonValue();
  return o;
}

QJsonValue CurveJson(const Curve *curve) {
  return curve != nullptr ? QJsonValue(curve->name) : QJsonValue();
}

QJsonObject PacketJson(const Report &report, const PacketReport &p) {
  QJsonObject o;
  o["index"] = p.index;
  o["curve"] = CurveJson(p.curve);
  o["verdict"] = p.ok ? "ok" : "failed";
  QJsonObject prv = FileJson(p.privateKey);
  prv["cipher"] = p.cipher.empty() ? QJsonValue() : QJsonValue(Text(p.cipher));
  prv["opened"] = p.opened;
  o["private_key"] = prv;
  QJsonObject pub = FileJson(p.publicKey);
  pub["sha256_xy"] = HexOrNull(p.publicKeyHash);
  if (report.set.numbered) pub["record_hash"] = HexOrNull(p.recordHash);
  o["public_key"] = pub;
  QJsonObject hash = FileJson(p.hash);
  hash["content"] = HexOrNull(p.hashFileContent);
  o["hash_file"] = hash;
  return o;
}

}  // namespace

bool UseColour(bool isTerminal, const char *noColor, const char *term) {
  if (!isTerminal || noColor != nullptr) return false;
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

std::string PacketLine(const Report &report, const PacketReport &packet, bool colour) {
  const std::string index = report.set.numbered ? PacketIndexText(packet.index).toStdString() : "-";
  const std::string curve = packet.curve != nullptr ? packet.curve->name : "?";
  const std::string verdict =
      packet.ok ? Paint("ok", kGreen, colour) : Paint("FAILED", kRed, colour);
  return index + " " + curve + " " + verdict + "\n";
}

std::string TableLine(const Report &report, bool colour) {
  const bool ok = std::none_of(report.findings.begin(), report.findings.end(),
                               [](const Finding &f) { return f.packet < 0; });
  const std::string curve = report.curve != nullptr ? report.curve->name : "?";
  return "table " + curve + " " + (ok ? Paint("ok", kGreen, colour) : Paint("FAILED", kRed, colour)) + "\n";
}

std::string ValueHeading(const Report &report) {
  const std::string curve = report.curve != nullptr ? report.curve->name : "?";
  const std::string what =
      report.set.numbered
          ? "table hash of " + std::to_string(report.packets.size()) +
                (report.packets.size() == 1 ? " packet" : " packets")
          : std::string("public-key hash of the packet");
  return "value to program: " + what + " (" + curve + "), from " + report.valueFile.toStdString() + "\n";
}

std::string FormatValue(const QByteArray &value, ValueFormat format, bool tableHash) {
  switch (format) {
    case ValueFormat::kHex:
      return value.toHex().toStdString() + "\n";
    case ValueFormat::kBase64:
      return value.toBase64().toStdString() + "\n";
    case ValueFormat::kC:
      break;
  }
  std::string c = std::string("const uint8_t ") +
                  (tableHash ? "quorix_table_hash" : "quorix_public_key_hash") + "[" +
                  std::to_string(value.size()) + "] = {\n";
  for (qsizetype i = 0; i < value.size(); ++i) {
    char byte[8];
    snprintf(byte, sizeof byte, "0x%02x", static_cast<unsigned char>(value[i]));
    c += (i % 8 == 0 ? "    " : " ") + std::string(byte) + ",";
    if (i % 8 == 7 || i + 1 == value.size()) c += "\n";
  }
  return c + "};\n";
}

std::string FindingLine(const Finding &finding, bool colour) {
  return std::string(kProgramName) + ": " +
         Paint(finding.file.toStdString() + ": " + finding.message, kRed, colour) + "\n";
}

std::string WarningLine(const std::string &text, bool colour) {
  return std::string(kProgramName) + ": " + Paint("warning: " + text, kYellow, colour) + "\n";
}

QByteArray ReportJson(const Report &report, const QString &folder,
                      const std::vector<std::string> &warnings) {
  QJsonObject o;
  o["program"] = kProgramName;
  o["version"] = QKG_VERSION;
  o["folder"] = folder.isEmpty() ? QJsonValue() : QJsonValue(folder);
  o["ok"] = report.ok();
  o["layout"] = report.packets.empty() ? QJsonValue() : QJsonValue(report.set.numbered ? "numbered" : "single");
  o["packet_count"] = static_cast<int>(report.packets.size());
  o["curve"] = CurveJson(report.curve);
  o["curve_selector"] = report.curve != nullptr ? QJsonValue(report.curve->selector) : QJsonValue();
  o["passwords_checked"] = report.passwordsChecked;
  QJsonArray packets;
  for (const PacketReport &p : report.packets) packets.append(PacketJson(report, p));
  o["packets"] = packets;
  if (report.set.numbered) {
    QJsonObject table = FileJson(report.tableFile);
    table["content"] = HexOrNull(report.tableFileContent);
    table["expected"] = HexOrNull(report.expectedTableHash);
    o["table_hash_file"] = table;
  } else {
    o["table_hash_file"] = QJsonValue();
  }
  QJsonArray findings;
  for (const Finding &f : report.findings) {
    QJsonObject finding;
    finding["file"] = f.file;
    finding["packet"] = f.packet >= 0 ? QJsonValue(f.packet) : QJsonValue();
    finding["message"] = Text(f.message);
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
    value["kind"] = report.set.numbered ? "table_hash" : "public_key_hash";
    value["file"] = report.valueFile;
    value["hex"] = QString::fromLatin1(report.value.toHex());
    value["base64"] = QString::fromLatin1(report.value.toBase64());
    o["value_to_program"] = value;
  }
  return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

}  // namespace qkg::keycheck
