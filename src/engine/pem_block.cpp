// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "pem_block.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include "ossl_ptr.h"

namespace qkg {

// Copies PEM blocks out of a BIO into strings and frees the library's own buffers. The
// single-block reader calls the block reader twice on one BIO, which moves forward each time: the
// first call must succeed and the second must fail.
bool ReadPemBlock(BIO *bio, PemBlock *block) {
  char *name = nullptr, *header = nullptr;
  unsigned char *data = nullptr;
  long length = 0;
  const bool read = bio != nullptr && PEM_read_bio(bio, &name, &header, &data, &length) == 1;
  // Owned before the result is tested, so the early return and a throwing string copy both free
  // them.
  const OsslCharsPtr ownedName(name), ownedHeader(header);
  const OsslBytesPtr ownedData(data);
  ERR_clear_error();
  if (!read) return false;
  block->ok = true;
  block->label = name;
  block->der.assign(reinterpret_cast<const char *>(data), static_cast<size_t>(length));
  block->headers = header != nullptr && header[0] != '\0';
  return true;
}

PemBlock ReadSinglePemBlock(const std::string &text) {
  PemBlock first, second;
  const BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio || !ReadPemBlock(bio.get(), &first)) {
    first.ok = false;
    first.problem = "holds no complete PEM block (truncated or damaged)";
    return first;
  }
  if (ReadPemBlock(bio.get(), &second)) {
    // A fresh block: ok stays false and the first body is not handed out.
    PemBlock result;
    result.problem = "holds more than one PEM block (" + first.label + ", " + second.label + ")";
    return result;
  }
  return first;
}

}  // namespace qkg
