// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
/*
 * The floor of the key-packet benchmark: only the cryptographic and file work of
 * the key packets, in plain C over libcrypto, with no front end, no messages and
 * no Qt. What quorix-keygen does beyond this is its own overhead.
 *
 *   floor [--staged] [--no-check] CURVE DIR COUNT PASSWORD...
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
 *
 * --staged commits the way the program does since it makes a run's files as
 * one set: every file unnamed (O_TMPFILE) in the folder held open, its
 * write-back started as it is written (sync_file_range), a hash file made
 * once with its final content; at the end fchmod and fsync of each file, each
 * linked into place (a link under a hidden name and a rename where the
 * target exists), and one flush of the folder. The numbered read-back reads
 * the public key's PEM bytes from memory.
 *
 * Before the files are placed (staged) or after the last is written (file by
 * file), each packet gets the program's pairwise test, unless --no-check: its
 * private key opened from the PEM bytes made for it with its password
 * (PEM_read_bio_PrivateKey, through PBKDF2), its public key read back from the
 * bytes made for it, its point compared with the private key's and its hash
 * file's bytes with the hash of that point, and an ECDSA signature made with
 * the private key over SHA-256 of a fixed message verified under the public
 * key (EVP_PKEY_sign, EVP_PKEY_verify).
 */
#define _GNU_SOURCE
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

static const int kNid[5] = {0, NID_X9_62_prime256v1, NID_brainpoolP256t1, NID_secp384r1, NID_brainpoolP384t1};
static const size_t kRawLen[5] = {0, 64, 64, 96, 96};

static int g_staged;
static int g_dirfd = -1;

/* The made, not yet placed files of a staged run. */
struct made_file {
  char name[256];
  int fd;
  mode_t mode;
};
static struct made_file g_made[40];
static int g_madeCount;

/* What each packet was made with, for the pairwise test. */
struct packet_made {
  char prvPem[2048];
  long prvLen;
  char pubPem[1024];
  long pubLen;
  unsigned char hash[32];
  const char *password;
};
static struct packet_made g_packets[8];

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
static void write_file(const char *path, const void *data, size_t len, mode_t createMode, mode_t finalMode) {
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

/* A staged run: the file is made unnamed in the held folder and written; its
 * write-back starts now. */
static void make_file(const char *path, const void *data, size_t len, mode_t finalMode) {
  const char *slash = strrchr(path, '/');
  const char *name = slash ? slash + 1 : path;
  if (g_madeCount == (int)(sizeof g_made / sizeof g_made[0])) die("too many files");
  struct made_file *f = &g_made[g_madeCount++];
  snprintf(f->name, sizeof f->name, "%s", name);
  f->mode = finalMode;
  f->fd = openat(g_dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (f->fd < 0) die(path);
  const unsigned char *p = data;
  size_t left = len;
  while (left > 0) {
    ssize_t n = write(f->fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      die(path);
    }
    p += n;
    left -= (size_t)n;
  }
  sync_file_range(f->fd, 0, (off_t)len, SYNC_FILE_RANGE_WRITE);
}

/* A staged run's end: every file given its mode and flushed, then each put
 * in place, then the folder flushed once. */
static void place_all(void) {
  for (int i = 0; i < g_madeCount; ++i)
    if (fchmod(g_made[i].fd, g_made[i].mode) != 0 || fsync(g_made[i].fd) != 0) die(g_made[i].name);
  for (int i = 0; i < g_madeCount; ++i) {
    char self[64], hidden[300];
    snprintf(self, sizeof self, "/proc/self/fd/%d", g_made[i].fd);
    if (linkat(AT_FDCWD, self, g_dirfd, g_made[i].name, AT_SYMLINK_FOLLOW) != 0) {
      if (errno != EEXIST) die(g_made[i].name);
      snprintf(hidden, sizeof hidden, ".%.255s.floor-new", g_made[i].name);
      if (linkat(AT_FDCWD, self, g_dirfd, hidden, AT_SYMLINK_FOLLOW) != 0 ||
          renameat(g_dirfd, hidden, g_dirfd, g_made[i].name) != 0)
        die(g_made[i].name);
    }
    close(g_made[i].fd);
  }
  if (fsync(g_dirfd) != 0) die("folder flush");
}

/* Flushes the folder's entries, so that the renames survive a power cut. */
static void sync_dir(const char *dir) {
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0 || close(fd) != 0) die(dir);
}

/* Writes what a memory BIO holds to a file, and keeps a copy of the bytes
 * in keep (size bytes) for the pairwise test. */
static void write_bio(const char *path, BIO *bio, mode_t createMode, mode_t finalMode, char *keep,
                      size_t size, long *kept) {
  char *data = NULL;
  long len = BIO_get_mem_data(bio, &data);
  if (len <= 0 || (size_t)len > size) die("PEM encoding");
  memcpy(keep, data, (size_t)len);
  *kept = len;
  if (g_staged)
    make_file(path, data, (size_t)len, finalMode);
  else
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

/* Reads a public-key PEM back: the file into memory (or, staged, the bytes
 * it was made with), PEM_read_bio, d2i_PUBKEY. */
static EVP_PKEY *read_public_key(const char *path, const char *made, long madeLen) {
  char buf[4096];
  ssize_t len = madeLen;
  if (made != NULL) {
    if (madeLen <= 0 || madeLen > (long)sizeof buf) die(path);
    memcpy(buf, made, (size_t)madeLen);
  } else {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) die(path);
    len = read(fd, buf, sizeof buf);
    close(fd);
  }
  if (len <= 0) die(path);
  BIO *bio = BIO_new_mem_buf(buf, (int)len);
  char *name = NULL, *header = NULL;
  unsigned char *data = NULL;
  long dlen = 0;
  if (bio == NULL || !PEM_read_bio(bio, &name, &header, &data, &dlen) || strcmp(name, "PUBLIC KEY") != 0)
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

static const char kCheckMessage[] = "quorix-keygen: pairwise check of a key pair just made, v1";

/* The pairwise test of one packet, as the program makes it before placing. */
static void check_packet(const struct packet_made *p, int curve, size_t rawLen, int record) {
  BIO *bio = BIO_new_mem_buf(p->prvPem, (int)p->prvLen);
  EVP_PKEY *key = bio ? PEM_read_bio_PrivateKey(bio, NULL, NULL, (void *)p->password) : NULL;
  if (key == NULL) die("opening the private key");
  BIO_free(bio);
  EVP_PKEY *pub = read_public_key("public key", p->pubPem, p->pubLen);
  unsigned char raw[96], digest[32];
  raw_public_key(pub, rawLen, raw);
  if (record) {
    unsigned char rec[68] = {0};
    rec[0] = (unsigned char)curve;
    memcpy(rec + 4, raw, 64);
    sha256(rec, sizeof rec, digest);
  } else {
    sha256(raw, rawLen, digest);
  }
  if (memcmp(digest, p->hash, 32) != 0) die("hash check");
  unsigned char *point = NULL;
  const size_t pointLen = EVP_PKEY_get1_encoded_public_key(key, &point);
  if (point == NULL || pointLen != 1 + rawLen || memcmp(point + 1, raw, rawLen) != 0) die("point check");
  OPENSSL_free(point);

  sha256(kCheckMessage, sizeof kCheckMessage - 1, digest);
  unsigned char signature[160];
  size_t sigLen = sizeof signature;
  EVP_PKEY_CTX *sctx = EVP_PKEY_CTX_new(key, NULL);
  if (sctx == NULL || EVP_PKEY_sign_init(sctx) <= 0 ||
      EVP_PKEY_sign(sctx, signature, &sigLen, digest, sizeof digest) <= 0)
    die("signing");
  EVP_PKEY_CTX *vctx = EVP_PKEY_CTX_new(pub, NULL);
  if (vctx == NULL || EVP_PKEY_verify_init(vctx) <= 0 ||
      EVP_PKEY_verify(vctx, signature, sigLen, digest, sizeof digest) != 1)
    die("verification");
  EVP_PKEY_CTX_free(vctx);
  EVP_PKEY_CTX_free(sctx);
  EVP_PKEY_free(pub);
  EVP_PKEY_free(key);
}

int main(int argc, char **argv) {
  int check = 1;
  while (argc > 1 && strncmp(argv[1], "--", 2) == 0) {
    if (strcmp(argv[1], "--staged") == 0)
      g_staged = 1;
    else if (strcmp(argv[1], "--no-check") == 0)
      check = 0;
    else
      break;
    --argc;
    ++argv;
  }
  if (argc < 4) {
    fprintf(stderr, "usage: floor [--staged] [--no-check] CURVE(1-4) DIR COUNT(1|8) PASSWORD...\n");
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
  if (g_staged) {
    g_dirfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g_dirfd < 0) die(dir);
  }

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
    struct packet_made *made = &g_packets[i];
    made->password = password;

    EVP_PKEY *key = generate_key(nid);

    BIO *bio = BIO_new(BIO_s_mem());
    if (bio == NULL || !PEM_write_bio_PrivateKey(bio, key, g_aes256cbc, NULL, 0, NULL, (void *)password))
      die("PEM_write_bio_PrivateKey");
    write_bio(prv, bio, 0600, 0400, made->prvPem, sizeof made->prvPem, &made->prvLen);
    BIO_free(bio);

    bio = BIO_new(BIO_s_mem());
    if (bio == NULL || !PEM_write_bio_PUBKEY(bio, key)) die("PEM_write_bio_PUBKEY");
    write_bio(pub, bio, 0644, 0444, made->pubPem, sizeof made->pubPem, &made->pubLen);

    unsigned char raw[96], digest[32];
    raw_public_key(key, rawLen, raw);
    sha256(raw, rawLen, digest);
    memcpy(made->hash, digest, 32);
    /* Staged, a numbered run's hash file is made once, with its record hash. */
    if (!g_staged)
      write_file(hash, digest, 32, 0644, 0644);
    else if (!numbered)
      make_file(hash, digest, 32, 0644);
    EVP_PKEY_free(key);

    if (numbered) {
      /* Read the public key back and replace the hash file with the record hash. */
      char *pem = NULL;
      const long pemLen = BIO_get_mem_data(bio, &pem);
      EVP_PKEY *back = read_public_key(pub, g_staged ? pem : NULL, pemLen);
      unsigned char record[68] = {0};
      record[0] = (unsigned char)curve;
      raw_public_key(back, rawLen, raw);
      memcpy(record + 4, raw, 64);
      EVP_PKEY_free(back);
      sha256(record, sizeof record, tableInput + 32 * i);
      memcpy(made->hash, tableInput + 32 * i, 32);
      if (g_staged)
        make_file(hash, tableInput + 32 * i, 32, 0644);
      else
        write_file(hash, tableInput + 32 * i, 32, 0644, 0644);
    }
    BIO_free(bio);
    if (!g_staged) sync_dir(dir);
  }

  if (numbered) {
    char table[4096];
    unsigned char digest[32];
    snprintf(table, sizeof table, "%s/publicKeysHashHashes.bin", dir);
    sha256(tableInput, 32 * (size_t)count, digest);
    if (g_staged) {
      make_file(table, digest, 32, 0444);
    } else {
      write_file(table, digest, 32, 0644, 0444);
      sync_dir(dir);
    }
  }
  if (check)
    for (int i = 0; i < count; ++i) check_packet(&g_packets[i], curve, rawLen, numbered);
  if (g_staged) place_all();
  EVP_MD_free(g_sha256);
  EVP_CIPHER_free(g_aes256cbc);
  return 0;
}
