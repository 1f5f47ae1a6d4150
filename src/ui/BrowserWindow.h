// The browser window: the pages of the run's lanes, shown in views of their own (lane B's too
// for the sources that search in two lanes), so that the user sees what the map site shows and
// can answer a page that asks who is there. The views are put on the lanes' own pages, so the
// cookies and the state are the lanes'; closing the window takes the views off again, and the
// lanes work on whether shown or not.
#pragma once

#include <QWidget>

#include <vector>

class QFrame;
class QLabel;
class QPushButton;
class QSplitter;
class QWebEngineView;

namespace torvane {

class CollectionSession;

class BrowserWindow : public QWidget {
    Q_OBJECT
public:
    explicit BrowserWindow(CollectionSession &session, QWidget *parent = nullptr);
    ~BrowserWindow() override;

    // Shows the pages of the running run's lanes; nothing while no browser-driven run goes on.
    void showPages();
    // Shows the pages with the bar that asks for the verification; the asking lane's page has the
    // focus.
    void showVerification();
    // Takes the views off the lanes' pages and hides the window.
    void hidePages();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The bar follows the run: shown while it waits for a verification.
    void showBar();

    CollectionSession &session_;
    QFrame *verificationBar_ = nullptr;
    QLabel *verificationText_ = nullptr;
    QPushButton *continueButton_ = nullptr;
    // Side by side, not in tabs: a view that is not shown makes its page a hidden one, whose
    // timers and scripts the engine holds back.
    QSplitter *lanePages_ = nullptr;
    std::vector<QWebEngineView *> views_; // one per lane shown, children of lanePages_
};

} // namespace torvane
