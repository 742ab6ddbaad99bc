// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "generation.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "curves.h"
#include "ec_crypto.h"
#include "file_names.h"
#include "hash_table.h"
#include "key_encoding.h"
#include "message_out.h"
#include "ossl_ptr.h"
#include "record_hash.h"
#include "run_outputs.h"
#include "run_state.h"
#include "secure_file.h"

namespace qkg {

namespace {

// A NUL-terminated UTF-8 copy of a password for the engine, wiped when it
// goes.
class WipedUtf8 {
 public:
  explicit WipedUtf8(const QString &text) : bytes_(text.toUtf8()) {}
  ~WipedUtf8() { OPENSSL_cleanse(bytes_.data(), static_cast<size_t>(bytes_.size())); }
  WipedUtf8(const WipedUtf8 &) = delete;
  WipedUtf8 &operator=(const WipedUtf8 &) = delete;
  const unsigned char *get() const { return reinterpret_cast<const unsigned char *>(bytes_.constData()); }

 private:
  QByteArray bytes_;
};

void SelectCurve(EC_Crypto &engine) {
  const qkg::Curve *curve = qkg::CurveBySelector(algoEccType);
  if (curve == nullptr || engine.SetCurveNID(curve->nid) != 1) {
    FailRun("Error: wrong ECC Algorithme\n");
  }
}

// One packet's three files: the plan's entries, found by kind and packet.
struct PacketFiles {
  const PlannedFile *publicKey;
  const PlannedFile *privateKey;
  const PlannedFile *hash;
  KeyFiles Paths() const { return {privateKey->path, publicKey->path, hash->path}; }
};

// The key files of the run: the plan's entries, not paths formed again.
struct RunFiles {
  std::vector<PacketFiles> packets;
  const PlannedFile *table = nullptr;  // numbered runs only
  std::vector<std::string> targets;    // placement order: the plan's
};

// The plan's entry of kind and packet; a plan without it is no run's.
const PlannedFile *Entry(PlannedKind kind, int packet) {
  const PlannedFile *entry = FindPlanned(runOutputPlan, kind, packet);
  if (entry == nullptr) exitKeyGen(1);
  return entry;
}

RunFiles KeyFilesOfThePlan() {
  RunFiles files;
  const int packets = isKeyNumberCommand ? numberKeys : 1;
  for (int i = 0; i < packets; ++i) {
    const int packet = isKeyNumberCommand ? i : -1;
    files.packets.push_back({Entry(PlannedKind::kPublicKey, packet), Entry(PlannedKind::kPrivateKey, packet),
                             Entry(PlannedKind::kKeyHash, packet)});
  }
  if (isKeyNumberCommand) files.table = Entry(PlannedKind::kTableHash, -1);
  for (const PlannedFile &entry : runOutputPlan)
    if (entry.kind != PlannedKind::kRandomData) files.targets.push_back(entry.target);
  return files;
}

// The writer's name of a planned file, as the engine takes it.
const unsigned char *EngineName(const PlannedFile *entry) {
  return reinterpret_cast<const unsigned char *>(entry->target.c_str());
}

// Makes one packet's three files and checks that they were made; ends the
// run when the engine failed or a file is missing.
void WritePacket(EC_Crypto &engine, const qkg::StagedFiles &set, const PacketFiles &files,
                 const QString &packetPassword) {
  const WipedUtf8 pass(packetPassword);
  if (engine.GenerateKeys(EngineName(files.privateKey), EngineName(files.publicKey), EngineName(files.hash),
                          pass.get(), aes128 ? AES_128_CBC : AES_256_CBC) != 1) {
    FailRun("Error: An error occured while generating key files\n");
  }
  const struct {
    const PlannedFile *file;
    const char *message;
  } checks[3] = {
      {files.privateKey, "Error: private key file path does not exist\n"},
      {files.publicKey, "Error: public key file path does not exist\n"},
      {files.hash, "Error: public hash key file path does not exist\n"},
  };
  for (const auto &check : checks) {
    if (!set.Made(check.file->target)) {
      FailRun(check.message);
    }
  }
}

int NoPassphrase(char *, int, int, void *) { return -1; }

// X||Y of the public key this run made for path, read from the bytes its
// made file holds; false, after the engine's line, when they cannot be read.
bool MadePublicPoint(EC_Crypto &engine, const qkg::StagedFiles &set, const PlannedFile *file,
                     std::string *xy) {
  const std::string *made = set.Content(file->target);
  // The engine's own encoding on its curve is read directly, as a public-key
  // file is; anything else goes through the library's reader.
  const qkg::Curve *curve = qkg::CurveByNid(engine.curveNID());
  if (made != nullptr && curve != nullptr && qkg::RecognisedPublicPointInPem(*made, *curve, xy) &&
      xy->size() >= 64)
    return true;
  qkg::PkeyPtr key;
  if (made != nullptr && !made->empty()) {
    std::FILE *file = fmemopen(const_cast<char *>(made->data()), made->size(), "rb");
    if (file != nullptr) {
      key.reset(qkg::ReadPublicKey(file, NoPassphrase));
      std::fclose(file);
    }
  }
  if (!key) {
    MessageOut("Error: reading public key fails \n", MSG_ERROR);
    return false;
  }
  unsigned char *raw = nullptr;
  size_t rawLength = 0;
  const int extracted = engine.GetPubKeyBin(key.get(), &raw, &rawLength);
  const qkg::OsslBytesPtr owned(raw);
  if (extracted != 1 || rawLength < 64) return false;
  xy->assign(reinterpret_cast<const char *>(raw), rawLength);
  return true;
}

// X||Y of the public key this run made for path, in a buffer of the library's
// allocator; ends the run when it cannot be read.
unsigned char *ReadBackPublicKey(EC_Crypto &engine, const qkg::StagedFiles &set, const PlannedFile *file) {
  std::string xy;
  // The record must hold the key just made; a zero-filled record would bind
  // a key nobody has into the table.
  if (!MadePublicPoint(engine, set, file, &xy)) exitKeyGen(1);
  auto *raw = static_cast<unsigned char *>(OPENSSL_malloc(xy.size()));
  if (raw == nullptr) exitKeyGen(1);
  std::memcpy(raw, xy.data(), xy.size());
  return raw;
}

// The pairwise test of one packet before anything is placed: its private
// key, opened from the bytes made for its file with its password, holds the
// public key made for its public-key file and its hash file and signs for
// it. index is the packet's number in a numbered run, -1 in a single run;
// recordHash says whether its hash file holds the record hash. Ends the run,
// with nothing placed, when any of it fails.
void CheckPacketBeforePlacing(EC_Crypto &engine, const qkg::StagedFiles &set, const PacketFiles &files,
                              const QString &packetPassword, int index, bool recordHash) {
  const std::string *privateKey = set.Content(files.privateKey->target);
  const std::string *hash = set.Content(files.hash->target);
  std::string xy;
  bool holds = privateKey != nullptr && hash != nullptr && MadePublicPoint(engine, set, files.publicKey, &xy);
  if (holds) {
    const auto *raw = reinterpret_cast<const unsigned char *>(xy.data());
    const QByteArray expected =
        recordHash ? qkg::RecordHash(algoEccType, raw) : qkg::Sha256Array(raw, static_cast<int>(xy.size()));
    const WipedUtf8 pass(packetPassword);
    holds = !expected.isEmpty() &&
            *hash == std::string(expected.constData(), static_cast<size_t>(expected.size())) &&
            engine.CheckKeyPair(*privateKey, pass.get(), xy) == 1;
  }
  if (holds) return;
  const QString packet = index < 0 ? QString() : " of packet " + QString::number(index);
  FailRun("Error: the key pair" + packet + " fails its check before it is placed; nothing was placed.\n");
}

// Flushes, places and flushes the folders of every made file; ends the run
// with the failing file's or folder's error. Nothing is placed when a folder
// of the set is no longer the one its name leads to. Warns once per folder
// whose file system keeps no permissions.
void PlaceTheSet(qkg::StagedFiles &set, size_t files) {
  using Failure = qkg::StagedFiles::Failure;
  Failure failure;
  std::vector<std::string> withoutPermissions;
  QString moved;
  const auto confirmed = [&moved, files] {
    moved = MovedOutputFolder(0, files);
    return moved.isEmpty();
  };
  if (!set.PlaceAll(&failure, &withoutPermissions, confirmed)) {
    if (failure.step == Failure::kStopped) {
      FailRun(MovedFolderMessage(moved, "nothing was placed"));
    }
    const QString path = QString::fromStdString(failure.path);
    const QString reason = QString::fromLocal8Bit(strerror(failure.error));
    const char *what = failure.step == Failure::kMake    ? "Making file"
                       : failure.step == Failure::kMode  ? "Setting the final mode"
                       : failure.step == Failure::kSync  ? "Flushing file"
                       : failure.step == Failure::kPlace ? "Placing file"
                                                         : "Flushing folder";
    FailRun(QString("Error: ") + what + " fails: " + path + ": " + reason + "\n");
  }
  for (const std::string &folder : withoutPermissions)
    MessageOut("Warning: the file system of " + QString::fromStdString(folder) +
                   " keeps no permissions; the private keys there are protected by their "
                   "passwords only.\n",
               MSG_WARNING);
}

void PrintFiles(const KeyFiles &files) {
  MessageOut("+ public key:      ", MSG_INFO);
  MessageOut(files.publicKey + "\n", MSG_INFO);
  MessageOut("+ private key:     ", MSG_INFO);
  MessageOut(files.privateKey + "\n", MSG_INFO);
  MessageOut("+ public hash key: ", MSG_INFO);
  MessageOut(files.hash + "\n", MSG_INFO);
}

// A set that is not the run's staged set would let the engine's writes go
// straight into place: refused before anything is made.
void RequireActive(qkg::StagedFiles &set, size_t files) {
  if (!set.active()) PlaceTheSet(set, files);
}

void SinglePacketRun(EC_Crypto &engine, const RunFiles &run) {
  qkg::StagedFiles set(run.targets);
  RequireActive(set, run.targets.size());
  const PacketFiles &files = run.packets[0];
  WritePacket(engine, set, files, password);
  CheckPacketBeforePlacing(engine, set, files, password, -1, false);
  PlaceTheSet(set, run.targets.size());
  MessageOut("Keys generated successfully.\n", MSG_SUCCESS);
  PrintFiles(files.Paths());
  fflush(stdout);
}

void NumberedRun(EC_Crypto &engine, const RunFiles &run) {
  qkg::StagedFiles set(run.targets);
  RequireActive(set, run.targets.size());
  for (unsigned char *&slot : pubKeysTable) {
    OPENSSL_free(slot);
    slot = static_cast<unsigned char *>(OPENSSL_zalloc(qkg::kHashRecordSize));
  }
  for (int i = 0; i < numberKeys; ++i) {
    const PacketFiles &files = run.packets[static_cast<size_t>(i)];
    // The engine's hash of X||Y is replaced by the record hash below: only
    // that is ever written to a file.
    if (numberKeys > 1) set.Defer(files.hash->target);
    WritePacket(engine, set, files, passwordTable.value(i));
    MessageOut("Keys packet " + QString::number(i) + " generated successfully.\n", MSG_SUCCESS);
    PrintFiles(files.Paths());
    MessageOut("------------------------------------------------------------\n", MSG_INFO);
    fflush(stdout);

    OPENSSL_free(pubKeysTable[i]);
    pubKeysTable[i] = ReadBackPublicKey(engine, set, files.publicKey);
    if (numberKeys > 1 && SaveHashPubKey_2(pubKeysTable[i], files.hash->target.c_str()) != 0) {
      const QString reason = QString::fromLocal8Bit(strerror(errno));
      FailRun("Error: Writing record hash file fails: " + files.hash->path + ": " + reason + "\n");
    }
  }
  createHashTable();
  calculateTableHashValue();
  if (engine.SaveHashTableHash(tableHashValue, 32, EngineName(run.table)) != 1) exitKeyGen(1);
  if (!set.Made(run.table->target)) {
    FailRun("Error: Hash hashes file path does not exist\n");
  }
  for (int i = 0; i < numberKeys; ++i)
    CheckPacketBeforePlacing(engine, set, run.packets[static_cast<size_t>(i)], passwordTable.value(i), i,
                             numberKeys > 1);
  PlaceTheSet(set, run.targets.size());
  MessageOut("Hash of table of Hash of {algorithm + public Key} file generated successfully.\n", MSG_SUCCESS);
  MessageOut("+ Hash Hash: ", MSG_INFO);
  MessageOut(run.table->path + "\n", MSG_INFO);
}

}  // namespace

void GenerateKeyPackets(EC_Crypto &engine) {
  SelectCurve(engine);
  const RunFiles run = KeyFilesOfThePlan();
  if (isKeyNumberCommand)
    NumberedRun(engine, run);
  else
    SinglePacketRun(engine, run);
}

}  // namespace qkg
