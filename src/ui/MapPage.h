// The page "地图": every stored record with coordinates as a point on a map (Leaflet and its
// cluster plug-in, served from the program's folder through the local scheme; no script from
// the internet), clustered where many are close, coloured by source, with the record shown on
// a click; or, ticked "合并后", one point a business as the merge has found them. Filters by
// source, keyword and city; "截图" saves the map as PNG. The points are in
// the datum of the map's tiles ([Map] datum), converted from each source's own. While it is
// shown the page reads the records stored since its last reading every second and hands them
// to the map in batches, without reloading it; the reading is done in the background.
#pragma once

#include "common/AppSettings.h"
#include "common/BackgroundTask.h"

#include <QByteArray>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QWebEnginePage;
class QWebEngineView;

namespace torvane {

class CollectionSession;

class MapPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFollowMs = 1000;
    // The most points one call hands to the map.
    static constexpr int kBatchPoints = 5000;
    // Where the page lives, under the program's folder.
    static constexpr const char *kPageAddress = "local://libs/map/map.html";

    explicit MapPage(CollectionSession &session, QWidget *parent = nullptr);
    ~MapPage() override;

    // Reads the records stored since the last reading and hands their points to the map (the
    // map's page is made the first time it is needed).
    void refresh();
    void applyFilter();
    // One point a business, as the merge has found them, or one a record.
    void showMerged(bool merged);
    // "截图": asks where, then saves the map as PNG.
    void saveScreenshot();
    bool writeScreenshot(const QString &path);
    using FileChooser = std::function<QString(QWidget *parent)>;
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

    // The map's page has loaded and taken its settings.
    bool isReady() const { return ready_; }
    QWebEnginePage *page() const;
    // Records read with coordinates (handed to the map) and without (left out).
    qint64 pointsRead() const { return pointsRead_; }
    qint64 withoutPlace() const { return withoutPlace_; }
    // Nothing is being read and no batch waits for the map.
    bool isIdle() const { return !reading_.isRunning() && batches_.empty() && !sending_; }

Q_SIGNALS:
    void ready();
    // A reading has been handed to the map.
    void refreshed();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void makeMap();
    // Empties the map; the next reading starts from the first record.
    void startOver();
    void sendNext();

    CollectionSession &session_;
    FileChooser chooseFile_;
    QWebEngineView *view_ = nullptr;
    QLabel *statusLabel_ = nullptr;
    QComboBox *sourceBox_ = nullptr;
    QComboBox *keywordBox_ = nullptr;
    QComboBox *cityBox_ = nullptr;
    QPushButton *fitButton_ = nullptr;
    QPushButton *screenshotButton_ = nullptr;
    QCheckBox *mergedBox_ = nullptr;
    BackgroundTask reading_;
    QTimer follow_;
    qint64 lastId_ = 0;
    qint64 pointsRead_ = 0;
    qint64 withoutPlace_ = 0;
    bool ready_ = false;
    bool sending_ = false;
    bool fitted_ = false;
    bool merged_ = false;
    AppSettings::MapDatum datum_ = AppSettings::MapDatum::Gcj02;
    bool mergeChanged_ = true;       // the businesses changed since they were last read
    std::deque<QByteArray> batches_; // JSON arrays of points, waiting for the map
};

} // namespace torvane
