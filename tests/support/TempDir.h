// A temporary folder for one test, removed afterwards, with small file helpers.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace torvane::test {

class TempDir {
public:
    TempDir();
    QString path() const { return dir_.path(); }
    QString file(const QString &name) const { return dir_.filePath(name); }
    void write(const QString &name, const QByteArray &bytes) const;
    QByteArray read(const QString &name) const;

private:
    QTemporaryDir dir_;
};

} // namespace torvane::test
