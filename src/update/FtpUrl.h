// The split of an ftp address from the manifest into the parts the network client needs.
#pragma once

#include "common/HttpClient.h"

#include <QString>

namespace torvane::update {

// Splits "ftp://[user[:password]@]host[:port]/folder/file". A user without a password logs in
// with an empty one: an address from the manifest never makes the program ask for a password.
// Anonymous access uses a fixed address in e-mail form as the password.
FtpAddress parseFtpUrl(const QString &url);

inline constexpr const char *kAnonymousFtpPassword = "update@torvane.invalid";

} // namespace torvane::update
