// The two browser lanes: hidden host windows TForm1 (lane A) and TForm9 (lane B), each driving
// one page of the program's own browser profile.
#pragma once

#include "collection/Lane.h"

#include <QWidget>

class QWebEnginePage;
class QWebEngineProfile;

namespace torvane {

class LaneHost : public QWidget, public Lane {
    Q_OBJECT
public:
    LaneHost(QWebEngineProfile *profile, const QString &name, QWidget *parent = nullptr);
    ~LaneHost() override;

    void loadUrl(const QString &url) override;
    void loadHtml(const QString &html, const QString &baseUrl) override;
    void runScript(const QString &script) override;

    QWebEnginePage *page() const { return page_; }

Q_SIGNALS:
    void loadFinished(bool ok);

private:
    QWebEnginePage *page_;
};

// Lane A.
class TForm1 : public LaneHost {
    Q_OBJECT
public:
    explicit TForm1(QWebEngineProfile *profile, QWidget *parent = nullptr)
        : LaneHost(profile, QStringLiteral("TForm1"), parent)
    {
    }
};

// Lane B.
class TForm9 : public LaneHost {
    Q_OBJECT
public:
    explicit TForm9(QWebEngineProfile *profile, QWidget *parent = nullptr)
        : LaneHost(profile, QStringLiteral("TForm9"), parent)
    {
    }
};

} // namespace torvane
