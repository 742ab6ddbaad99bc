// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
/*
 * The floor of the key-packet benchmark: only the cryptographic and file work of
 * the key packets, in plain C over libcrypto, with no front end, no messages and
 * no Qt. What quorix-keygen does beyond this is its own overhead.
 *
 *   floor CURVE DIR COUNT PASSWORD...
 *
 * CURVE is the selector 1-4 (prime256v1, brainpoolP256t1, secp384r1,
 * brainpoolP384t1). COUNT 1 writes one packet under the plain names
 * (privateKey.pem, publicKey.pem, publicKeyhash.bin); COUNT 8 writes eight
 * numbered packets, reads each public key back, overwrites each hash file with
 * its record hash and writes publicKeysHashHashes.bin.
 *
 * Per packet: EC parameter generation and key generation through EVP_PKEY_CTX
 * (named curve), EVP_PKEY_check, encrypted PKCS#8 PEM (PEM_write_bio_PrivateKey,
 * AES-256-CBC, password), PEM_write_bio_PUBKEY, SHA-256 of the raw X||Y. Files are
 * written durably, as the program writes them: a new owner-only file beside the
 * target, write, fchmod to the final mode (private key 0400, public key 0444,
 * hash 0644, table 0444), fsync, rename over the target; the folder is fsynced
 * after each packet and after the table hash. Exit code 0 when everything was
 * written.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

static const int kNid[5] = {0, NID_X9_62_prime256v1, NID_brainpoolP256t1, NID_secp384r1,
                            NID_brainpoolP384t1};
static const size_t kRawLen[5] = {0, 64, 64, 96, 96};

static EVP_MD *g_sha256;
static EVP_CIPHER *g_aes256cbc;

static int die(const char *what) {
  fprintf(stderr, "floor: %s failed\n", what);
  ERR_print_errors_fp(stderr);
  exit(1);
}

/* Replaces the file durably, the way the program does: a new file beside the
 * target (created owner-only), written, given finalMode through its descriptor,
 * flushed (fsync) and renamed over the target. The folder is flushed by
 * sync_dir once a packet's files are in place. */
static void write_file(const char *path, const void *data, size_t len, mode_t createMode,
                       mode_t finalMode) {
  (void)createMode; /* the new file is owner-only until finalMode */
  char tmp[4200];
  snprintf(tmp, sizeof tmp, "%s.floor-new", path);
  int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) die(tmp);
  const unsigned char *p = data;
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      die(path);
    }
    p += n;
    len -= (size_t)n;
  }
  if (fchmod(fd, finalMode) != 0) die(path);
  if (fsync(fd) != 0) die(path);
  if (close(fd) != 0) die(path);
  if (rename(tmp, path) != 0) die(path);
}

/* Flushes the folder's entries, so that the renames survive a power cut. */
static void sync_dir(const char *dir) {
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0 || close(fd) != 0) die(dir);
}

/* Writes what a memory BIO holds to a file. */
static void write_bio(const char *path, BIO *bio, mode_t createMode, mode_t finalMode) {
  char *data = NULL;
  long len = BIO_get_mem_data(bio, &data);
  if (len <= 0) die("PEM encoding");
  write_file(path, data, (size_t)len, createMode, finalMode);
}

static void sha256(const void *data, size_t len, unsigned char out[32]) {
  unsigned int n = 0;
  if (!EVP_Digest(data, len, out, &n, g_sha256, NULL) || n != 32) die("SHA-256");
}

/* X||Y of an EC key: the DER SubjectPublicKeyInfo without what stands before X. */
static void raw_public_key(EVP_PKEY *key, size_t rawLen, unsigned char *raw) {
  unsigned char *der = NULL;
  int len = i2d_PUBKEY(key, &der);
  if (len <= 0 || (size_t)len < rawLen + 1) die("i2d_PUBKEY");
  memcpy(raw, der + len - (long)rawLen, rawLen);
  OPENSSL_free(der);
}

static EVP_PKEY *generate_key(int nid) {
  EVP_PKEY *params = NULL, *key = NULL;
  EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_id(EVP_PKEY_EC, NULL);
  if (pctx == NULL || EVP_PKEY_paramgen_init(pctx) <= 0 ||
      EVP_PKEY_CTX_set_ec_paramgen_curve_nid(pctx, nid) <= 0 ||
      EVP_PKEY_CTX_set_ec_param_enc(pctx, OPENSSL_EC_NAMED_CURVE) <= 0 ||
      EVP_PKEY_paramgen(pctx, &params) <= 0)
    die("parameter generation");
  EVP_PKEY_CTX *kctx = EVP_PKEY_CTX_new(params, NULL);
  if (kctx == NULL || EVP_PKEY_keygen_init(kctx) <= 0 || EVP_PKEY_keygen(kctx, &key) <= 0)
    die("key generation");
  EVP_PKEY_CTX *cctx = EVP_PKEY_CTX_new(key, NULL);
  if (cctx == NULL || EVP_PKEY_check(cctx) != 1) die("key check");
  EVP_PKEY_CTX_free(cctx);
  EVP_PKEY_CTX_free(kctx);
  EVP_PKEY_CTX_free(pctx);
  EVP_PKEY_free(params);
  return key;
}

/* Reads a public-key PEM back: the file into memory, PEM_read_bio, d2i_PUBKEY. */
static EVP_PKEY *read_public_key(const char *path) {
  char buf[4096];
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) die(path);
  ssize_t len = read(fd, buf, sizeof buf);
  close(fd);
  if (len <= 0) die(path);
  BIO *bio = BIO_new_mem_buf(buf, (int)len);
  char *name = NULL, *header = NULL;
  unsigned char *data = NULL;
  long dlen = 0;
  if (bio == NULL || !PEM_read_bio(bio, &name, &header, &data, &dlen) ||
      strcmp(name, "PUBLIC KEY") != 0)
    die("PEM_read_bio");
  const unsigned char *p = data;
  EVP_PKEY *key = d2i_PUBKEY(NULL, &p, dlen);
  if (key == NULL) die("d2i_PUBKEY");
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(data);
  BIO_free(bio);
  return key;
}

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: floor CURVE(1-4) DIR COUNT(1|8) PASSWORD...\n");
    return 2;
  }
  const int curve = atoi(argv[1]);
  const char *dir = argv[2];
  const int count = atoi(argv[3]);
  if (curve < 1 || curve > 4 || (count != 1 && count != 8) || argc < 4 + count) {
    fprintf(stderr, "floor: bad arguments\n");
    return 2;
  }
  const int nid = kNid[curve];
  const size_t rawLen = kRawLen[curve];

  g_sha256 = EVP_MD_fetch(NULL, "SHA256", NULL);
  g_aes256cbc = EVP_CIPHER_fetch(NULL, "AES-256-CBC", NULL);
  if (g_sha256 == NULL || g_aes256cbc == NULL) die("fetch");
  if (mkdir(dir, 0755) != 0 && errno != EEXIST) die(dir);

  const int numbered = count > 1;
  unsigned char tableInput[8 * 32];
  char prv[4096], pub[4096], hash[4096];

  for (int i = 0; i < count; ++i) {
    if (numbered) {
      snprintf(prv, sizeof prv, "%s/privateKey%02d.pem", dir, i);
      snprintf(pub, sizeof pub, "%s/publicKey%02d.pem", dir, i);
      snprintf(hash, sizeof hash, "%s/publicKeyHash%02d.bin", dir, i);
    } else {
      snprintf(prv, sizeof prv, "%s/privateKey.pem", dir);
      snprintf(pub, sizeof pub, "%s/publicKey.pem", dir);
      snprintf(hash, sizeof hash, "%s/publicKeyhash.bin", dir);
    }
    const char *password = argv[4 + i];

    EVP_PKEY *key = generate_key(nid);

    BIO *bio = BIO_new(BIO_s_mem());
    if (bio == NULL ||
        !PEM_write_bio_PrivateKey(bio, key, g_aes256cbc, NULL, 0, NULL, (void *)password))
      die("PEM_write_bio_PrivateKey");
    write_bio(prv, bio, 0600, 0400);
    BIO_free(bio);

    bio = BIO_new(BIO_s_mem());
    if (bio == NULL || !PEM_write_bio_PUBKEY(bio, key)) die("PEM_write_bio_PUBKEY");
    write_bio(pub, bio, 0644, 0444);
    BIO_free(bio);

    unsigned char raw[96], digest[32];
    raw_public_key(key, rawLen, raw);
    sha256(raw, rawLen, digest);
    write_file(hash, digest, 32, 0644, 0644);
    EVP_PKEY_free(key);

    if (numbered) {
      /* Read the public key back and replace the hash file with the record hash. */
      EVP_PKEY *back = read_public_key(pub);
      unsigned char record[68] = {0};
      record[0] = (unsigned char)curve;
      raw_public_key(back, rawLen, raw);
      memcpy(record + 4, raw, 64);
      EVP_PKEY_free(back);
      sha256(record, sizeof record, tableInput + 32 * i);
      write_file(hash, tableInput + 32 * i, 32, 0644, 0644);
    }
    sync_dir(dir);
  }

  if (numbered) {
    char table[4096];
    unsigned char digest[32];
    snprintf(table, sizeof table, "%s/publicKeysHashHashes.bin", dir);
    sha256(tableInput, 32 * (size_t)count, digest);
    write_file(table, digest, 32, 0644, 0444);
    sync_dir(dir);
  }
  EVP_MD_free(g_sha256);
  EVP_CIPHER_free(g_aes256cbc);
  return 0;
}
