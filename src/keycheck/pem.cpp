// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "pem.h"

#include <cstring>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "ossl_ptr.h"

namespace qkg::keycheck {

namespace {

// What one PEM_read_bio call yields, copied out of OpenSSL's buffers so that the first block's
// label and body outlive the read of the second.
struct RawBlock {
  std::string label, der;
  bool headers = false;
};

bool ReadBlock(BIO *bio, RawBlock *block) {
  char *name = nullptr, *header = nullptr;
  unsigned char *data = nullptr;
  long length = 0;
  const bool read = PEM_read_bio(bio, &name, &header, &data, &length) == 1;
  // The owners take the three buffers before the first return, so they are freed whether or not
  // the read succeeded.
  const OsslCharsPtr ownedName(name), ownedHeader(header);
  const OsslBytesPtr ownedData(data);
  // Finding no further block is an ordinary outcome here, but OpenSSL queues an error for it,
  // which a later call could mistake for its own.
  ERR_clear_error();
  if (!read) return false;
  block->label = name;
  block->der.assign(reinterpret_cast<const char *>(data), static_cast<size_t>(length));
  block->headers = header != nullptr && header[0] != '\0';
  return true;
}

}  // namespace

PemBlock ReadSinglePemBlock(const std::string &text) {
  PemBlock result;
  const BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  RawBlock first, second;
  if (!bio || !ReadBlock(bio.get(), &first)) {
    result.problem = "holds no complete PEM block (truncated or damaged)";
    return result;
  }
  // This read is expected to fail: success means a second complete block, and then neither is
  // chosen.
  if (ReadBlock(bio.get(), &second)) {
    result.problem = "holds more than one PEM block (" + first.label + ", " + second.label + ")";
    return result;
  }
  result.ok = true;
  result.label = std::move(first.label);
  result.der = std::move(first.der);
  result.headers = first.headers;
  return result;
}

}  // namespace qkg::keycheck
