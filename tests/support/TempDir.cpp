// A temporary folder for one test.
#include "support/TempDir.h"

#include <QFile>

#include <stdexcept>

namespace torvane::test {

// Makes the temporary folder and reads and writes whole files in it; a failure throws
// std::runtime_error, so a test stops there.
TempDir::TempDir()
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot create a temporary folder");
}

void TempDir::write(const QString &name, const QByteArray &bytes) const
{
    QFile f(file(name));
    // write() returns the bytes taken or -1, so a short write throws too.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + name.toStdString());
}

QByteArray TempDir::read(const QString &name) const
{
    QFile f(file(name));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + name.toStdString());
    return f.readAll();
}

} // namespace torvane::test
