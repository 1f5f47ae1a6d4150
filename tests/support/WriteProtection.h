// Files and folders that refuse writes, and a small file system that fills up, for the tests of
// a store on a read-only file, a read-only folder and a full disk. File modes do not stop root
// (the CI user), so root gets read-only bind mounts and a tmpfs instead; where neither is
// possible the helpers say so and the test skips.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <vector>

namespace torvane::test {

class WriteProtection {
public:
    WriteProtection() = default;
    WriteProtection(const WriteProtection &) = delete;
    WriteProtection &operator=(const WriteProtection &) = delete;
    ~WriteProtection() { release(); }

    // Makes the file or folder refuse writes until release(); false when that is not possible.
    bool protect(const QString &path)
    {
        const QByteArray native = QFile::encodeName(path);
        if (geteuid() != 0) {
            const QFile::Permissions before = QFile::permissions(path);
            const QFile::Permissions readOnly = before & ~(QFile::WriteOwner | QFile::WriteUser |
                                                           QFile::WriteGroup | QFile::WriteOther);
            if (!QFile::setPermissions(path, readOnly))
                return false;
            modes_.push_back({path, before});
            return true;
        }
        if (::mount(native.constData(), native.constData(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        if (::mount(nullptr, native.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                    nullptr) != 0) {
            ::umount2(native.constData(), MNT_DETACH);
            return false;
        }
        mounts_.push_back(native);
        return true;
    }

    // Writes are possible again.
    void release()
    {
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
            ::umount2(it->constData(), MNT_DETACH);
        mounts_.clear();
        for (const auto &[path, mode] : modes_)
            QFile::setPermissions(path, mode);
        modes_.clear();
    }

private:
    std::vector<QByteArray> mounts_;
    std::vector<std::pair<QString, QFile::Permissions>> modes_;
};

// A tmpfs of the given size on an empty folder while the object lives.
class SmallDisk {
public:
    SmallDisk(const QString &folder, qint64 bytes) : folder_(QFile::encodeName(folder))
    {
        const QByteArray options = "size=" + QByteArray::number(bytes);
        mounted_ = ::mount("tmpfs", folder_.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                           options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(folder_.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    // False when the system does not let this user mount one.
    bool mounted() const { return mounted_; }
    qint64 freeBytes() const
    {
        struct statvfs info {};
        if (::statvfs(folder_.constData(), &info) != 0)
            return -1;
        return qint64(info.f_bavail) * qint64(info.f_frsize);
    }

private:
    QByteArray folder_;
    bool mounted_ = false;
};

} // namespace torvane::test
