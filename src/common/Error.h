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
    // The message with what the log should keep besides (what a library or the system said).
    virtual QString logText() const { return message(); }
};

// What the log keeps of a failure: an Error's logText(), else the exception's text.
inline QString logTextOf(const std::exception &failure)
{
    const auto *error = dynamic_cast<const Error *>(&failure);
    return error ? error->logText() : QString::fromUtf8(failure.what());
}

} // namespace torvane
