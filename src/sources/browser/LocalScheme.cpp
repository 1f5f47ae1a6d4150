// The scheme "local".
#include "sources/browser/LocalScheme.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace torvane {

void registerLocalScheme()
{
    QWebEngineUrlScheme scheme(kLocalScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

LocalSchemeHandler::LocalSchemeHandler(const QString &rootFolder, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent), root_(QFileInfo(rootFolder).canonicalFilePath()),
      systemScripts_(QFileInfo(QString::fromLatin1(kSystemScriptFolder)).canonicalFilePath())
{
}

QString LocalSchemeHandler::fileFor(const QUrl &url) const
{
    if (root_.isEmpty())
        return {};
    const QString relative = QDir::cleanPath(url.host() + u'/' + url.path());
    const QString candidate = QFileInfo(QDir(root_).filePath(relative)).canonicalFilePath();
    if (candidate.isEmpty())
        return {};
    if (candidate.startsWith(root_ + u'/') ||
        (!systemScripts_.isEmpty() && candidate.startsWith(systemScripts_ + u'/')))
        return candidate;
    return {};
}

void LocalSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QString path = fileFor(job->requestUrl());
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The job owns the file because the reply is still read from it after this method returns.
    auto *file = new QFile(path, job);
    if (!file->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QByteArray mime = QMimeDatabase().mimeTypeForFile(path).name().toUtf8();
    job->reply(mime, file);
}

} // namespace torvane
