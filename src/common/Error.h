// The base of every exception the program raises: a message fit to show to the user.
#pragma once

#include <QString>

#include <stdexcept>
#include <string>

namespace torvane {

// what() is the message as UTF-8; message() gives it back as text. Each area derives its own
// kind (StoreError, SettingsError, ...) so that a handler can tell them apart, and a handler
// that only reports catches Error (or std::exception, for the standard library's own).
class Error : public std::runtime_error {
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()) {}
    explicit Error(const char *message) : std::runtime_error(message) {}
    explicit Error(const std::string &message) : std::runtime_error(message) {}
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace torvane
