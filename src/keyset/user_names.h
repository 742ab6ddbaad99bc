// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one look-up of user and group names (reentrant: getpwuid_r,
// getgrgid_r), for every message that names an owner.
#include <string>

#include <sys/types.h>

namespace qkg {

/// The name of user uid; empty when the system knows none.
std::string UserName(uid_t uid);
/// The name of group gid; empty when the system knows none.
std::string GroupName(gid_t gid);

}  // namespace qkg
