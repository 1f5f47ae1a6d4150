// Zip extraction over libzip.
#include "update/ZipArchive.h"

#include "update/UpdateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QTemporaryDir>

#include <zip.h>

#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace torvane::update {

namespace {

// zip_discard frees the archive without writing anything back, which suits a handle that is only
// read from.
struct ZipCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

// One archive entry after its checks. The unpacking pass finds its data by index and never looks
// at the stored name again.
struct Entry {
    zip_uint64_t index = 0;
    QString target;
    bool isFolder = false;
    mode_t permissions = 0644;
};

// A file moved into place, and where the file it replaced waits meanwhile ("" when none).
struct Placed {
    QString target;
    QString kept;
};

// The plain rename is tried first. When it fails, for example because the two paths lie on
// different file systems, QFile::rename can fall back to copying and removing the source.
bool moveFile(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) ==
               0 ||
           QFile::rename(from, to);
}

// Undoes the moves from last to first. Order matters when two entries share a target: the second
// step kept the first one's file, so the oldest file must come back last.
void putBack(const QList<Placed> &placed)
{
    for (qsizetype i = placed.size() - 1; i >= 0; --i) {
        QFile::remove(placed[i].target);
        if (!placed[i].kept.isEmpty())
            moveFile(placed[i].kept, placed[i].target);
    }
}

} // namespace

ExtractResult extractZip(const QString &archive, const QString &folder, const QString &requiredFile,
                         const QString &stagingParent, qint64 maxUnpackedBytes)
{
    ExtractResult result;
    int errorCode = 0;
    std::unique_ptr<zip_t, ZipCloser> zip(
        zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &errorCode));
    if (!zip) {
        result.error =
            QCoreApplication::translate("ZipArchive", "%1 不是可以读取的 zip 压缩包").arg(archive);
        return result;
    }
    // Every entry is checked before anything is written.
    QList<Entry> entries;
    bool hasRequired = requiredFile.isEmpty();
    const QString wanted = QDir::cleanPath(requiredFile);
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *rawName = zip_get_name(zip.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!rawName) {
            result.error =
                QCoreApplication::translate("ZipArchive", "%1 中有无法读取的条目").arg(archive);
            return result;
        }
        QString name = QString::fromUtf8(rawName);
        name.replace(u'\\', u'/');
        const bool isFolder = name.endsWith(u'/');
        const std::optional<QString> target = pathInside(folder, name, isFolder);
        if (!target || name.split(u'/').contains(QStringLiteral(".."))) {
            result.error = QCoreApplication::translate(
                               "ZipArchive", "%1 中的条目 %2 指向目标文件夹之外，已拒绝解压")
                               .arg(archive, name);
            return result;
        }
        Entry entry{zip_uint64_t(i), *target, isFolder, 0644};
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(zip.get(), zip_uint64_t(i), 0, &system, &attributes) ==
                0 &&
            system == ZIP_OPSYS_UNIX) {
            const mode_t mode = mode_t(attributes >> 16);
            const mode_t type = mode & S_IFMT;
            if (type != 0 && type != S_IFREG && type != S_IFDIR) {
                result.error = QCoreApplication::translate(
                                   "ZipArchive", "%1 中的条目 %2 是链接或特殊文件，已拒绝解压")
                                   .arg(archive, name);
                return result;
            }
            if ((mode & 0777) != 0)
                entry.permissions = (mode & 0777) | S_IRUSR | S_IWUSR;
        }
        if (!isFolder && QDir::cleanPath(*target) == wanted)
            hasRequired = true;
        entries.append(entry);
    }
    if (!hasRequired) {
        result.error = QCoreApplication::translate("ZipArchive", "%1 中没有文件 %2")
                           .arg(archive, QFileInfo(wanted).fileName());
        return result;
    }

    // Unpacked and checked in the staging folder first.
    const QString parent = stagingParent.isEmpty() ? folder : stagingParent;
    QDir().mkpath(parent);
    QTemporaryDir staging(QDir(parent).filePath(QStringLiteral(".staging-XXXXXX")));
    if (!staging.isValid()) {
        result.error = QCoreApplication::translate("ZipArchive", "无法在 %1 中解压").arg(parent);
        return result;
    }
    QList<QPair<QString, QString>> staged; // staged file, target
    qint64 unpacked = 0;
    for (const Entry &entry : std::as_const(entries)) {
        if (entry.isFolder)
            continue;
        const QString stagedPath = staging.filePath(QStringLiteral("f%1").arg(staged.size()));
        std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(zip.get(), entry.index, 0));
        QFile out(stagedPath);
        if (!in || !out.open(QIODevice::WriteOnly)) {
            result.error =
                QCoreApplication::translate("ZipArchive", "无法解压 %1").arg(entry.target);
            return result;
        }
        char buffer[65536];
        zip_int64_t n = 0;
        while ((n = zip_fread(in.get(), buffer, sizeof buffer)) > 0) {
            // Counted as unpacked: an entry may say it is small and unpack to a disk's worth.
            unpacked += n;
            if (unpacked > maxUnpackedBytes) {
                result.error =
                    QCoreApplication::translate("ZipArchive", "%1 解压后超过 %2 字节，已拒绝解压")
                        .arg(archive)
                        .arg(maxUnpackedBytes);
                return result;
            }
            if (out.write(buffer, n) != n) {
                result.error =
                    QCoreApplication::translate("ZipArchive", "无法写入 %1").arg(entry.target);
                return result;
            }
        }
        if (n < 0 || !out.flush()) {
            result.error =
                QCoreApplication::translate("ZipArchive", "无法解压 %1").arg(entry.target);
            return result;
        }
        out.close();
        ::chmod(QFile::encodeName(stagedPath).constData(), entry.permissions);
        staged.append({stagedPath, entry.target});
    }

    // Into place; the old files wait in the staging folder until every new one is in.
    QList<Placed> placed;
    for (const Entry &entry : std::as_const(entries)) {
        if (entry.isFolder && !QDir().mkpath(entry.target)) {
            result.error =
                QCoreApplication::translate("ZipArchive", "无法创建文件夹 %1").arg(entry.target);
            putBack(placed);
            return result;
        }
    }
    for (qsizetype i = 0; i < staged.size(); ++i) {
        const auto &[stagedPath, target] = staged[i];
        QDir().mkpath(QFileInfo(target).absolutePath());
        Placed step{target, QString()};
        const QFileInfo old(target);
        if (old.exists() || old.isSymLink()) {
            step.kept = staging.filePath(QStringLiteral("old%1").arg(i));
            if (old.isDir() || !moveFile(target, step.kept)) {
                result.error = QCoreApplication::translate("ZipArchive", "无法替换 %1").arg(target);
                putBack(placed);
                return result;
            }
        }
        if (!moveFile(stagedPath, target)) {
            if (!step.kept.isEmpty())
                moveFile(step.kept, target);
            result.error = QCoreApplication::translate("ZipArchive", "无法替换 %1").arg(target);
            putBack(placed);
            return result;
        }
        placed.append(step);
    }
    for (const Placed &step : std::as_const(placed))
        result.files.append(step.target);
    result.ok = true;
    return result;
}

} // namespace torvane::update
