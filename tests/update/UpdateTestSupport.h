// Shared pieces of the update tests: a recording UpdateUi, a local FTP server process, zip
// and digest helpers.
#pragma once

#include "update/UpdateInstaller.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>
#include <zip.h>

#include <functional>
#include <utility>

namespace torvane::test {

inline QString md5Upper(const QByteArray &bytes)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

// Bytes that differ at every position, so a wrong offset shows in the result.
inline QByteArray patternBytes(int size, int seed = 0)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 7 + i / 251) & 0xFF);
    return bytes;
}

// Writes a zip archive with the given (name, content) entries.
inline void writeZip(const QString &path, const QList<std::pair<QString, QByteArray>> &entries)
{
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    // The sources read from these buffers when the archive is closed.
    QList<QByteArray> keep;
    for (const auto &[name, content] : entries) {
        keep.append(content);
        zip_source_t *source =
            zip_source_buffer(zip, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        ASSERT_NE(source, nullptr);
        ASSERT_GE(zip_file_add(zip, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(zip), 0);
}

// Records what the installer shows and answers its questions from a queue. The installer
// tests run it on the test thread.
class RecordingUi : public update::UpdateUi {
public:
    QStringList hints;
    QStringList informations;
    QStringList errors;
    QStringList questions;
    QList<bool> answers; // next answers to yes/no questions; "no" when empty
    std::optional<QString> password;
    int passwordAsks = 0;
    int retries = 0;
    int closes = 0;
    qint64 maximum = -1;
    qint64 position = -1;
    std::function<void(qint64)> onProgress;

    void setHint(const QString &text) override { hints.append(text); }
    void setProgressMaximum(qint64 value) override { maximum = value; }
    void setProgress(qint64 value) override
    {
        position = value;
        if (onProgress)
            onProgress(value);
    }
    bool askErrorYesNo(const QString &text) override
    {
        questions.append(text);
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    void showInformation(const QString &text) override { informations.append(text); }
    void showError(const QString &text) override { errors.append(text); }
    std::optional<QString> askFtpPassword() override
    {
        ++passwordAsks;
        return password;
    }
    void retryLater() override { ++retries; }
    void closeWindow() override { ++closes; }
};

// pyftpdlib on an ephemeral port of 127.0.0.1, for one test.
class LocalFtpServer {
public:
    LocalFtpServer(const QString &root, const QString &user, const QString &password,
                   const QString &commandLog)
        : commandLog_(commandLog)
    {
        process_.setProgram(QStringLiteral("/usr/bin/python3"));
        process_.setArguments({QStringLiteral(TORVANE_UPDATE_FIXTURES "/ftp_server.py"), root, user,
                               password, commandLog});
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
        if (!process_.waitForStarted(30000))
            return;
        while (!process_.canReadLine() && process_.waitForReadyRead(30000)) {
        }
        const QByteArray line = process_.readLine().trimmed();
        if (line.startsWith("missing:")) {
            error_ = QStringLiteral("python3-pyftpdlib is not installed (apt-get install "
                                    "python3-pyftpdlib)");
            return;
        }
        bool ok = false;
        port_ = line.toInt(&ok);
        if (!ok) {
            error_ = QStringLiteral("the FTP server did not start: ") +
                     QString::fromLocal8Bit(line + process_.readAllStandardError());
            port_ = 0;
        }
    }
    ~LocalFtpServer()
    {
        process_.kill();
        process_.waitForFinished(30000);
    }
    int port() const { return port_; }
    QString error() const { return port_ ? QString() : error_; }
    QStringList commands() const
    {
        QFile log(commandLog_);
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QProcess process_;
    QString commandLog_;
    QString error_ = QStringLiteral("the FTP server did not start");
    int port_ = 0;
};

} // namespace torvane::test
