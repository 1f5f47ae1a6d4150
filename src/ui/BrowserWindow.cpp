// The browser window.
#include "ui/BrowserWindow.h"

#include "session/CollectionSession.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace torvane {

// Puts views on the pages of the session's run and shows a bar above them while that run waits for
// a verification. The window keeps no run state of its own: it asks the session and follows its
// pausedChanged and runningChanged signals, and the button hands control back through
// continueRun(). Views exist from showPages() until hidePages(), which the end of a run, closing
// and destruction all go through. The session is held by reference and must outlive the window.
BrowserWindow::BrowserWindow(CollectionSession &session, QWidget *parent)
    : QWidget(parent, Qt::Window), session_(session)
{
    setObjectName(QStringLiteral("browserWindow"));
    setWindowTitle(QStringLiteral("浏览器"));
    resize(1024, 720);

    verificationBar_ = new QFrame(this);
    verificationBar_->setObjectName(QStringLiteral("verificationBar"));
    verificationBar_->setStyleSheet(
        QStringLiteral("#verificationBar { background: #FFF4C0; border: 1px solid #E0C060; }"));
    verificationText_ = new QLabel(
        QStringLiteral("地图网站要求验证。请在下面的页面中完成验证，然后点击“继续采集”。"),
        verificationBar_);
    verificationText_->setObjectName(QStringLiteral("verificationText"));
    verificationText_->setWordWrap(true);
    continueButton_ = new QPushButton(QStringLiteral("继续采集"), verificationBar_);
    continueButton_->setObjectName(QStringLiteral("continueButton"));
    auto *barLayout = new QHBoxLayout(verificationBar_);
    barLayout->addWidget(verificationText_, 1);
    barLayout->addWidget(continueButton_);
    verificationBar_->hide();

    lanePages_ = new QSplitter(Qt::Horizontal, this);
    lanePages_->setObjectName(QStringLiteral("lanePages"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(verificationBar_);
    layout->addWidget(lanePages_, 1);

    connect(continueButton_, &QPushButton::clicked, this, [this] { session_.continueRun(); });
    connect(&session_, &CollectionSession::pausedChanged, this, [this] { showBar(); });
    // A run that ended shows only blank pages.
    connect(&session_, &CollectionSession::runningChanged, this, [this](bool running) {
        if (!running)
            hidePages();
    });
}

BrowserWindow::~BrowserWindow()
{
    // The base class would delete the views as children anyway, but it would not set their pages
    // visible again.
    hidePages();
}

void BrowserWindow::showPages()
{
    const std::vector<QWebEnginePage *> pages = session_.runPages();
    if (pages.empty())
        return;
    if (views_.empty()) {
        for (QWebEnginePage *page : pages) {
            auto *view = new QWebEngineView(lanePages_);
            // laneAView, laneBView, then laneView3, ... for the sources of a run of several.
            view->setObjectName(views_.empty() ? QStringLiteral("laneAView")
                                : views_.size() == 1
                                    ? QStringLiteral("laneBView")
                                    : QStringLiteral("laneView%1").arg(views_.size() + 1));
            view->setPage(page);
            lanePages_->addWidget(view);
            views_.push_back(view);
        }
    }
    showBar();
    show();
    raise();
    activateWindow();
}

void BrowserWindow::showVerification()
{
    showPages();
    const size_t asking = session_.verificationPageIndex();
    if (asking < views_.size())
        views_[asking]->setFocus();
}

void BrowserWindow::showBar()
{
    verificationBar_->setVisible(session_.isRunning() && session_.waitsForVerification());
}

void BrowserWindow::hidePages()
{
    for (QWebEngineView *view : views_) {
        // The page has to be fetched now, since the view cannot be asked once it is deleted.
        QWebEnginePage *page = view->page();
        // The view is deleted; the page stays the lane's (it is not the view's child). A page
        // without a view counts as visible again, so that its timers keep their pace.
        delete view;
        if (page)
            page->setVisible(true);
    }
    // The pointers are dead by now. An empty list makes a second call harmless and lets
    // showPages() build new views.
    views_.clear();
    verificationBar_->hide();
    hide();
}

void BrowserWindow::closeEvent(QCloseEvent *event)
{
    hidePages();
    event->accept();
}

} // namespace torvane
