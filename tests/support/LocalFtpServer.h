// An FTP server on 127.0.0.1 for one test: pyftpdlib (ftp_server.py beside this file) in a
// process of its own, serving one folder to one user and logging the commands it receives.
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#ifndef TORVANE_FTP_SERVER_SCRIPT
#error "define TORVANE_FTP_SERVER_SCRIPT as the path of tests/support/ftp_server.py"
#endif

namespace torvane::test {

// Runs the server script as a child process and learns from its first output line how it went. The
// constructor blocks until that line arrives: a number is the port to connect to, anything else
// becomes the error text. A port of 0 marks failure, so callers check port() or error() before
// they connect. The script and commands() share the log file, whose path goes to both.
class LocalFtpServer {
public:
    LocalFtpServer(const QString &root, const QString &user, const QString &password,
                   const QString &commandLog)
        : commandLog_(commandLog)
    {
        process_.setProgram(QStringLiteral("/usr/bin/python3"));
        process_.setArguments(
            {QStringLiteral(TORVANE_FTP_SERVER_SCRIPT), root, user, password, commandLog});
        // Keeps error output out of the line that is parsed as the port.
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
        if (!process_.waitForStarted(30000))
            return;
        // Output may arrive in pieces, so this waits for a whole line. It also ends when the
        // process exits or nothing comes for 30 seconds; the line read may then be empty, which
        // fails as a number below.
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
        // Waits for the killed process to end before process_ is destroyed.
        process_.waitForFinished(30000);
    }
    LocalFtpServer(const LocalFtpServer &) = delete;
    LocalFtpServer &operator=(const LocalFtpServer &) = delete;

    int port() const { return port_; }
    // The default error text is set from the start, so it must be hidden once a port is known.
    QString error() const { return port_ ? QString() : error_; }
    // The commands received so far, one an entry (passwords masked).
    QStringList commands() const
    {
        QFile log(commandLog_);
        // A log that cannot be opened reads as no commands.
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
