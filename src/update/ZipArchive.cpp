// Zip extraction over libzip.
#include "update/ZipArchive.h"

#include "update/UpdateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <zip.h>

#include <memory>

namespace torvane::update {

namespace {

struct ZipCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

struct Entry {
    zip_uint64_t index = 0;
    QString target;
    bool isFolder = false;
};

} // namespace

ExtractResult extractZip(const QString &archive, const QString &folder)
{
    ExtractResult result;
    int errorCode = 0;
    std::unique_ptr<zip_t, ZipCloser> zip(
        zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &errorCode));
    if (!zip) {
        result.error = QStringLiteral("%1 不是可以读取的 zip 压缩包").arg(archive);
        return result;
    }
    // Every entry is checked before anything is written.
    QList<Entry> entries;
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *rawName = zip_get_name(zip.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!rawName) {
            result.error = QStringLiteral("%1 中有无法读取的条目").arg(archive);
            return result;
        }
        QString name = QString::fromUtf8(rawName);
        name.replace(u'\\', u'/');
        const bool isFolder = name.endsWith(u'/');
        const std::optional<QString> target = pathInside(folder, name, isFolder);
        if (!target || name.split(u'/').contains(QStringLiteral(".."))) {
            result.error =
                QStringLiteral("%1 中的条目 %2 指向目标文件夹之外，已拒绝解压").arg(archive, name);
            return result;
        }
        entries.append({zip_uint64_t(i), *target, isFolder});
    }
    for (const Entry &entry : entries) {
        if (entry.isFolder) {
            QDir().mkpath(entry.target);
            continue;
        }
        QDir().mkpath(QFileInfo(entry.target).absolutePath());
        std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(zip.get(), entry.index, 0));
        QFile out(entry.target);
        if (!in || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            result.error = QStringLiteral("无法解压 %1").arg(entry.target);
            return result;
        }
        char buffer[65536];
        zip_int64_t n = 0;
        while ((n = zip_fread(in.get(), buffer, sizeof buffer)) > 0) {
            if (out.write(buffer, n) != n) {
                result.error = QStringLiteral("无法写入 %1").arg(entry.target);
                return result;
            }
        }
        if (n < 0) {
            result.error = QStringLiteral("无法解压 %1").arg(entry.target);
            return result;
        }
    }
    result.ok = true;
    return result;
}

} // namespace torvane::update
