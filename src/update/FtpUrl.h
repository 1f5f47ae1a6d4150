// The split of an ftp address from the manifest into the parts the network client needs.
#pragma once

#include "common/HttpClient.h"

#include <QString>

#include <functional>
#include <optional>

namespace torvane::update {

// Splits "ftp://[user[:password]@]host[:port]/folder/file". `askPassword` is asked when the
// address names a user without a password (nothing: empty password). Anonymous access uses a
// fixed address in e-mail form as the password.
FtpAddress parseFtpUrl(const QString &url,
                       const std::function<std::optional<QString>()> &askPassword);

inline constexpr const char *kAnonymousFtpPassword = "update@torvane.invalid";

} // namespace torvane::update
