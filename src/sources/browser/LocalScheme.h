// The scheme "local": serves files of the program's own folder to the browser lanes.
#pragma once

#include <QString>
#include <QWebEngineUrlSchemeHandler>

namespace torvane {

inline constexpr const char *kLocalScheme = "local";

// Registers the scheme; must run before the application object is created.
void registerLocalScheme();

class LocalSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    explicit LocalSchemeHandler(const QString &rootFolder, QObject *parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob *job) override;
    // The file a local address names, or empty when it lies outside the root folder.
    QString fileFor(const QUrl &url) const;

private:
    QString root_;
};

} // namespace torvane
