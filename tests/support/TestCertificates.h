// A certificate authority and a server certificate for 127.0.0.1, made with the openssl
// command once per test program, for the local https servers. The program under test is told
// to trust the authority through its CA file setting; nothing else trusts it.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace torvane::test {

struct TestCertificates {
    QString caFile;   // the authority's certificate (PEM): what the client is told to trust
    QString certFile; // the server's certificate for IP 127.0.0.1, signed by the authority
    QString keyFile;  // the server's private key
    QString error;    // why they could not be made; empty when they were
};

namespace detail {

inline QString runOpenssl(const QStringList &arguments, const QString &folder)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForStarted(30000))
        return QStringLiteral("the openssl command is not installed (apt-get install openssl)");
    openssl.waitForFinished(60000);
    if (openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        return QStringLiteral("openssl %1 failed: %2")
            .arg(arguments.join(u' '), QString::fromLocal8Bit(openssl.readAll()));
    return {};
}

} // namespace detail

// Made on first use, kept until the test program ends.
inline const TestCertificates &testCertificates()
{
    static QTemporaryDir folder;
    static const TestCertificates made = [] {
        TestCertificates c;
        const QString dir = folder.path();
        QDir(dir).mkpath(QStringLiteral("."));
        c.caFile = dir + QStringLiteral("/ca.pem");
        c.certFile = dir + QStringLiteral("/server.pem");
        c.keyFile = dir + QStringLiteral("/server.key");
        QDir(dir).remove(QStringLiteral("ext.cnf"));
        {
            QFile ext(dir + QStringLiteral("/ext.cnf"));
            if (ext.open(QIODevice::WriteOnly))
                ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
        }
        const QList<QStringList> steps = {
            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
             "-days", "2", "-subj", "/CN=Torvane Test CA", "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"},
            {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
             "-subj", "/CN=127.0.0.1"},
            {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf"},
        };
        for (const QStringList &step : steps) {
            c.error = detail::runOpenssl(step, dir);
            if (!c.error.isEmpty())
                break;
        }
        return c;
    }();
    return made;
}

} // namespace torvane::test
