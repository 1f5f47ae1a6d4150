// File and folder helpers: resources, folders, the data folder, GBK text files.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <memory>
#include <optional>

#include "common/Error.h"

namespace torvane {

// Raised when a file cannot be read or written.
class FileError : public Error {
public:
    using Error::Error;
};

// The product name; also the name of the data folder.
inline constexpr const char *kProductName = "Torvane";

// Writes the built-in resource `name` of type `type` (names are case-insensitive) to fileName,
// creating or overwriting it. False when the resource is missing or the file is not writable.
bool extractResourceToFile(const QString &name, const QString &type, const QString &fileName);

// The bytes of a built-in resource; nothing when there is none.
std::optional<QByteArray> resourceBytes(const QString &name, const QString &type);

// Creates the folder (one level, the parent must exist) when it does not exist. Silent.
void ensureDirectory(const QString &path);

// The folder that stands for the root of drive C: here: the user's data location.
QString dataRootFallback();

// The application data folder: "Torvane" under the folder that APPDATA names when that folder
// exists, otherwise under dataRootFallback(). Creates it when missing (silently).
QString dataFolder();

// A new, empty file beside `path` under a hidden name (".name.XXXXXX.part"), open for writing
// when it could be made (else its errorString() says why), with the permissions of a file the
// program writes. It is removed with the object unless setAutoRemove(false).
std::unique_ptr<QTemporaryFile> newFileBeside(const QString &path);

// Why no output file can be written at `path`, in English; empty when one can: its folder is
// missing or takes no new file, or the name is taken by something other than a file (a
// folder, a device). A link there counts as a file: writing replaces the link itself.
QString outputFileProblem(const QString &path);

// Writes the bytes to a new file beside `path` and, once they are on the disk, gives it that
// name: no reader sees half a file, a failed write leaves what was there, and a link at `path`
// is replaced, not followed. Throws FileError with the reason.
void replaceFileWith(const QString &path, const QByteArray &bytes);

// Reads a GBK text file as lines (CR LF, LF or CR end a line; a last line without an end
// counts). Throws FileError when the file cannot be read.
QStringList readGbkLines(const QString &fileName);

} // namespace torvane
