// The update manifest UpdateInfo.xml: the newest version, the message for the user, the files
// of the installation and the processes to stop and programs to start around an update.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "common/Error.h"

namespace torvane::update {

// Raised when the manifest is not a readable XML document.
class ManifestError : public Error {
public:
    using Error::Error;
};

// One File element: each field holds the text of the child element of the same name
// (fileName: <FileName>, downloadUrl: <DownLoadUrl>, ...); every value trimmed, a missing
// element gives "".
struct ManifestFile {
    QString fileName;
    QString downloadUrl;
    QString updateMode;
    QString version;
    QString modifyDate;
    QString installPath;
    QString checkCode;
};

struct UpdateManifest {
    QString appVersion;
    QString updateMsg;
    QStringList startUpList;
    QStringList killTaskList;
    QList<ManifestFile> files;
};

// Reads the direct children of the root element (the root's name is not checked). For the
// lists, the first child of the list element's item name and every element that follows it
// count as items. Throws ManifestError for text that is not well-formed XML.
UpdateManifest parseManifest(const QByteArray &xml);

} // namespace torvane::update
