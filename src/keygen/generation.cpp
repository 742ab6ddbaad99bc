// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "generation.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>

#include <QFile>

#include <openssl/crypto.h>

#include "curves.h"
#include "ec_crypto.h"
#include "hash_table.h"
#include "message_out.h"
#include "file_names.h"
#include "run_state.h"
#include "secure_file.h"

namespace {

// A UTF-8 copy for the engine that is wiped when it goes, since it may hold
// a password.
class EngineString {
 public:
  explicit EngineString(const QString &text) : bytes_(text.toUtf8()) {}
  ~EngineString() { OPENSSL_cleanse(bytes_.data(), static_cast<size_t>(bytes_.size())); }
  EngineString(const EngineString &) = delete;
  EngineString &operator=(const EngineString &) = delete;
  const unsigned char *get() const {
    return reinterpret_cast<const unsigned char *>(bytes_.constData());
  }

 private:
  QByteArray bytes_;
};

void SelectCurve(EC_Crypto &engine) {
  const qkg::Curve *curve = qkg::CurveBySelector(algoEccType);
  if (curve == nullptr || engine.SetCurveNID(curve->nid) != 1) {
    MessageOut("Error: wrong ECC Algorithme\n", MSG_ERROR);
    exitKeyGen(1);
  }
}

// Writes one packet's three files and checks they are there; ends the run
// when the engine failed or a file is missing.
void WritePacket(EC_Crypto &engine, const KeyFiles &files, const QString &packetPassword) {
  const EngineString prv(files.privateKey), pub(files.publicKey), hash(files.hash),
      pass(packetPassword);
  if (engine.GenerateKeys(prv.get(), pub.get(), hash.get(), pass.get(),
                          aes128 ? AES_128_CBC : AES_256_CBC) != 1) {
    MessageOut("Error: An error occured while generating key files\n", MSG_ERROR);
    exitKeyGen(1);
  }
  const struct {
    const QString &path;
    const char *message;
  } checks[3] = {
      {files.privateKey, "Error: private key file path does not exist\n"},
      {files.publicKey, "Error: public key file path does not exist\n"},
      {files.hash, "Error: public hash key file path does not exist\n"},
  };
  for (const auto &check : checks) {
    if (!QFile::exists(check.path)) {
      MessageOut(check.message, MSG_ERROR);
      exitKeyGen(1);
    }
  }
}

// Flushes the folders of files just put in place to the disk, each once; ends
// the run when one cannot be flushed.
void SyncFolders(std::initializer_list<QString> files) {
  std::set<std::string> folders;
  for (const QString &file : files) folders.insert(qkg::FolderOf(file.toUtf8().constData()));
  for (const std::string &folder : folders) {
    if (!qkg::SyncFolder(folder)) {
      const QString reason = QString::fromLocal8Bit(strerror(errno));
      MessageOut("Error: Flushing folder fails: " + QString::fromStdString(folder) + ": " + reason +
                     "\n",
                 MSG_ERROR);
      exitKeyGen(1);
    }
  }
}

void PrintFiles(const KeyFiles &files) {
  MessageOut("+ public key:      ", MSG_INFO);
  MessageOut(files.publicKey + "\n", MSG_INFO);
  MessageOut("+ private key:     ", MSG_INFO);
  MessageOut(files.privateKey + "\n", MSG_INFO);
  MessageOut("+ public hash key: ", MSG_INFO);
  MessageOut(files.hash + "\n", MSG_INFO);
}

void SinglePacketRun(EC_Crypto &engine) {
  const KeyFiles files{privateKeyPath, publicKeyPath, hashPath};
  WritePacket(engine, files, password);
  SyncFolders({files.privateKey, files.publicKey, files.hash});
  MessageOut("Keys generated successfully.\n", MSG_SUCCESS);
  PrintFiles(files);
  fflush(stdout);
}

void NumberedRun(EC_Crypto &engine) {
  for (unsigned char *&slot : pubKeysTable) {
    OPENSSL_free(slot);
    slot = static_cast<unsigned char *>(OPENSSL_zalloc(kHashRecordSize));
  }
  for (int i = 0; i < numberKeys; ++i) {
    const KeyFiles files = NumberedKeyFiles({privateKeyPath, publicKeyPath, hashPath}, i);
    WritePacket(engine, files, passwordTable.value(i));
    MessageOut("Keys packet " + QString::number(i) + " generated successfully.\n", MSG_SUCCESS);
    PrintFiles(files);
    MessageOut("------------------------------------------------------------\n", MSG_INFO);
    fflush(stdout);

    // The record must hold the key just written; a zero-filled record would
    // bind a key nobody has into the table.
    const EngineString pub(files.publicKey);
    unsigned char *raw = nullptr;
    size_t rawLength = 0;
    if (engine.GetPubKeyBin(pub.get(), &raw, &rawLength) != 1 || rawLength < 64) {
      OPENSSL_free(raw);
      exitKeyGen(1);
    }
    OPENSSL_free(pubKeysTable[i]);
    pubKeysTable[i] = raw;

    if (numberKeys > 1 && SaveHashPubKey_2(pubKeysTable[i], files.hash.toUtf8().constData()) != 0) {
      const QString reason = QString::fromLocal8Bit(strerror(errno));
      MessageOut("Error: Writing record hash file fails: " + files.hash + ": " + reason + "\n",
                 MSG_ERROR);
      exitKeyGen(1);
    }
    SyncFolders({files.privateKey, files.publicKey, files.hash});
  }
  createHashTable();
  calculateTableHashValue();
  const QString tableFile = TableHashFileName(hashPath);
  const EngineString table(tableFile);
  if (engine.SaveHashTableHash(tableHashValue, 32, table.get()) != 1) exitKeyGen(1);
  SyncFolders({tableFile});
  if (!QFile::exists(tableFile)) {
    MessageOut("Error: Hash hashes file path does not exist\n", MSG_ERROR);
    exitKeyGen(1);
  }
  MessageOut("Hash of table of Hash of {algorithm + public Key} file generated successfully.\n",
             MSG_SUCCESS);
  MessageOut("+ Hash Hash: ", MSG_INFO);
  MessageOut(tableFile + "\n", MSG_INFO);
}

}  // namespace

void GenerateKeyPackets(EC_Crypto &engine) {
  SelectCurve(engine);
  if (isKeyNumberCommand)
    NumberedRun(engine);
  else
    SinglePacketRun(engine);
}
