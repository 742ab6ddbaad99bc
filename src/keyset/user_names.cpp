// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "user_names.h"

#include <vector>

#include <grp.h>
#include <pwd.h>

namespace qkg {

namespace {

// Room for the longest entries a name service gives in practice.
constexpr size_t kEntryRoom = 65536;

}  // namespace

std::string UserName(uid_t uid) {
  std::vector<char> buffer(kEntryRoom);
  passwd entry, *found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return found->pw_name;
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(kEntryRoom);
  group entry, *found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return found->gr_name;
}

}  // namespace qkg
