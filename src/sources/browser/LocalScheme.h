// The scheme "local": serves files of the program's own folder to the browser lanes and the
// map page. An installed program's folder links script libraries it does not copy (Leaflet)
// to the folder Debian keeps them in, which is served too; nothing else outside its folder.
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
    static constexpr const char *kSystemScriptFolder = "/usr/share/javascript";

    explicit LocalSchemeHandler(const QString &rootFolder, QObject *parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob *job) override;
    // The file a local address names, or empty when it lies (once its links are followed)
    // outside the root folder and the system's script folder.
    QString fileFor(const QUrl &url) const;

private:
    QString root_;
    QString systemScripts_;
};

} // namespace torvane
