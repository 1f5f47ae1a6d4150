// torvane-cli run as a process in a temporary folder (its working folder, home and data folder),
// against the local fake services. TORVANE_CLI_PATH names the program.
#pragma once

#include "support/TempDir.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace torvane::test {

struct CliOutcome {
    int exitCode = -1; // -1 when the program crashed
    QString err;
    QString out;
};

class CliProcess {
public:
    CliProcess(const TempDir &dir, int tickMs) : dir_(dir), tickMs_(tickMs)
    {
        QDir(dir.path()).mkpath("appdata");
    }

    // Runs the program in another folder (its app/app.ini, ziv.db and cache/ there); the home
    // and data folders stay in the temporary folder.
    void setWorkingDirectory(const QString &folder) { workingDirectory_ = folder; }
    // Runs another copy of the program (one laid out as the package installs it).
    void setProgram(const QString &path) { program_ = path; }
    // Sets a variable of the program's environment.
    void setEnvironment(const QString &name, const QString &value)
    {
        extraEnv_.insert(name, value);
    }

    void start(const QStringList &arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("APPDATA", dir_.file("appdata"));
        env.insert("TORVANE_TEST_TICK_MS", QString::number(tickMs_));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        env.insert("HOME", dir_.path()); // the browser profile's files stay in the folder
        env.insert("LC_ALL", "C.UTF-8"); // the program's English, whatever the machine's locale
        for (const QString &name : extraEnv_.keys())
            env.insert(name, extraEnv_.value(name));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(workingDirectory_.isEmpty() ? dir_.path() : workingDirectory_);
        process.start(program_.isEmpty() ? QStringLiteral(TORVANE_CLI_PATH) : program_, arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    CliOutcome finish(int timeoutMs = 60000)
    {
        EXPECT_TRUE(process.waitForFinished(timeoutMs));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromLocal8Bit(process.readAllStandardError()),
                QString::fromLocal8Bit(process.readAllStandardOutput())};
    }
    CliOutcome run(const QStringList &arguments, int timeoutMs = 60000)
    {
        start(arguments);
        return finish(timeoutMs);
    }

    QProcess process;

private:
    const TempDir &dir_;
    int tickMs_;
    QString workingDirectory_;
    QString program_;
    QProcessEnvironment extraEnv_;
};

// The records of a CSV export without their running number, sorted: the set a run collected.
inline QStringList exportedRecordSet(const QByteArray &csv)
{
    QStringList lines = QString::fromUtf8(csv.mid(3)).split("\r\n", Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst(); // the header
    for (QString &line : lines)
        line = line.section(u',', 1);
    lines.sort();
    return lines;
}

} // namespace torvane::test
