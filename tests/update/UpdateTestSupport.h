// Shared pieces of the update tests: a recording stand-in for the update window, zip and
// digest helpers.
#pragma once

#include "update/UpdateInstaller.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>
#include <zip.h>

#include <functional>
#include <utility>

namespace torvane::test {

inline QString md5Upper(const QByteArray &bytes)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

// Bytes that differ at every position, so a wrong offset shows in the result.
inline QByteArray patternBytes(int size, int seed = 0)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 7 + i / 251) & 0xFF);
    return bytes;
}

// An entry of a test archive; `unixMode` (type and permission bits, e.g. 0100755 or a link's
// 0120777) is stored as the entry's Unix attributes when it is not 0.
struct ZipEntry {
    QString name;
    QByteArray content;
    quint32 unixMode = 0;
};

inline void writeZipEntries(const QString &path, const QList<ZipEntry> &entries)
{
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    // The sources read from these buffers when the archive is closed.
    QList<QByteArray> keep;
    for (const ZipEntry &entry : entries) {
        keep.append(entry.content);
        zip_source_t *source =
            zip_source_buffer(zip, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        ASSERT_NE(source, nullptr);
        const zip_int64_t index =
            zip_file_add(zip, entry.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0);
        if (entry.unixMode != 0) {
            ASSERT_EQ(zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                       entry.unixMode << 16),
                      0);
        }
    }
    ASSERT_EQ(zip_close(zip), 0);
}

// Writes a zip archive with the given (name, content) entries.
inline void writeZip(const QString &path, const QList<std::pair<QString, QByteArray>> &entries)
{
    QList<ZipEntry> plain;
    for (const auto &[name, content] : entries)
        plain.append({name, content, 0});
    writeZipEntries(path, plain);
}

// Records what a pass shows, and plays the window's part when a pass hands back: takes its
// boxes and answers its questions from the queues ("否" and "cancel" when they are empty). The
// installer tests run passes on the test thread.
class RecordingUi : public update::UpdateProgress {
public:
    QStringList hints;
    QStringList informations;
    QStringList errors;
    QStringList questions;
    QList<bool> answers; // next answers to yes/no questions; "no" when empty
    int retries = 0;
    int closes = 0;
    qint64 maximum = -1;
    qint64 position = -1;
    std::function<void(qint64)> onProgress;

    void setHint(const QString &text) override { hints.append(text); }
    void setProgressMaximum(qint64 value) override { maximum = value; }
    void setProgress(qint64 value) override
    {
        position = value;
        if (onProgress)
            onProgress(value);
    }

    // Takes what a pass handed back and answers until the pass has ended; its final outcome.
    update::PassOutcome settle(update::UpdateInstaller &installer, update::PassOutcome outcome)
    {
        for (;;) {
            for (const update::UpdateMessage &message : outcome.messages)
                (message.kind == update::UpdateMessage::Kind::Information ? informations : errors)
                    .append(message.text);
            if (outcome.question == update::UpdateQuestion::GoOnAfterError) {
                questions.append(outcome.questionText);
                outcome = installer.answerGoOn(answers.isEmpty() ? false : answers.takeFirst());
                continue;
            }
            retries += outcome.retryLater ? 1 : 0;
            closes += outcome.interrupted ? 1 : 0;
            return outcome;
        }
    }
};

} // namespace torvane::test
