// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "write_session.h"

namespace qkg {

namespace {

// The one installed session. Process-wide because the writers the engine's
// key functions call keep their path-only signatures; a run ends through
// exit(), so the staged set's clean-up finds its files through it too.
WriteSession *g_installed = nullptr;

}  // namespace

WriteSession::WriteSession() {
  if (g_installed == nullptr) g_installed = this;
}

WriteSession::~WriteSession() {
  if (g_installed == this) g_installed = nullptr;
}

bool WriteSession::installed() const { return g_installed == this; }

void WriteSession::BindTarget(const std::string &path, int folderFd) { targets_[path] = folderFd; }

int WriteSession::BoundFolder(const std::string &path) const {
  const auto bound = targets_.find(path);
  return bound != targets_.end() ? bound->second : -1;
}

WriteSession *WriteSession::Installed() { return g_installed; }

}  // namespace qkg
