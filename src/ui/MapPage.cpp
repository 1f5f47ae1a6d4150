// The map of the stored records.
#include "ui/MapPage.h"

#include "collection/SourceProfile.h"
#include "common/AppSettings.h"
#include "common/Text.h"
#include "merge/Datum.h"
#include "session/BusinessMerge.h"
#include "session/CollectionSession.h"
#include "session/StoredRecords.h"
#include "ui/FilterBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace torvane {

namespace {

// What one reading found besides its points: the labels they brought, the newest record read
// and how many records had no place.
struct MapReading {
    QStringList sources, keywords, cities;
    qint64 lastId = 0;
    qint64 points = 0;
    qint64 withoutPlace = 0;
    bool storeEmptied = false;
};

QString phonesOf(const StoredRecord &r)
{
    QStringList phones;
    for (const QString &p : {r.mobile, r.phone}) {
        if (!p.trimmed().isEmpty())
            phones.append(p.trimmed());
    }
    return phones.join(QStringLiteral("，"));
}

// The records stored after `after`, as the map's points in its datum; each batch goes to
// `batchReady` as soon as it is full, so that the map takes it while the rest is read.
// Merged: one point a business (its row holds WGS-84 already, and every source that found
// it), read whole every time, the map emptied first.
MapReading readPoints(const StoredRecords &stored, qint64 after, bool merged,
                      AppSettings::MapDatum datum,
                      const std::function<void(QByteArray)> &batchReady)
{
    MapReading reading;
    std::unique_ptr<ExportSnapshot> snapshot =
        merged ? stored.mergedSnapshot() : stored.snapshotAfter(after);
    reading.lastId = snapshot->lastId();
    if (merged) {
        batchReady(QByteArray());        // an empty batch clears the map
    } else if (reading.lastId < after) { // the store was emptied since: everything anew
        reading.storeEmptied = true;
        batchReady(QByteArray());
        snapshot = stored.snapshotAfter(0);
        reading.lastId = snapshot->lastId();
    }
    const CoordinatesOfSource sources = merged ? CoordinatesOfSource([](const QString &) {
        return SourceCoordinates{CoordinateDatum::Wgs84, false};
    })
                                               : coordinatesOfSources();
    QSet<QString> seenSources, seenKeywords, seenCities;
    QJsonArray batch;
    snapshot->records()([&](const StoredRecord &r) {
        const SourceCoordinates coordinates = sources(r.datasource);
        std::optional<LngLat> place =
            recordPlace(r.x, r.y, coordinates.datum, coordinates.latitudeFirst);
        if (!place) {
            ++reading.withoutPlace;
            return;
        }
        if (datum == AppSettings::MapDatum::Gcj02)
            place = fromWgs84(CoordinateDatum::Gcj02, *place);
        const QString source = shownSourceLabel(r.datasource);
        batch.append(QJsonArray{place->lat, place->lng, source, r.keyword, r.city,
                                QJsonObject{{QStringLiteral("title"), r.title},
                                            {QStringLiteral("phones"), phonesOf(r)},
                                            {QStringLiteral("address"), r.address}}});
        for (const auto &[value, seen, list] :
             {std::tuple{&source, &seenSources, &reading.sources},
              std::tuple{&r.keyword, &seenKeywords, &reading.keywords},
              std::tuple{&r.city, &seenCities, &reading.cities}}) {
            if (!value->isEmpty() && !seen->contains(*value)) {
                seen->insert(*value);
                list->append(*value);
            }
        }
        ++reading.points;
        if (batch.size() >= MapPage::kBatchPoints) {
            batchReady(QJsonDocument(batch).toJson(QJsonDocument::Compact));
            batch = QJsonArray();
        }
    });
    if (!batch.isEmpty())
        batchReady(QJsonDocument(batch).toJson(QJsonDocument::Compact));
    return reading;
}

// A value for the page's script: a JSON string is a script value, every character escaped.
QString scriptText(const QString &text)
{
    return u'"' + jsonStringContent(text) + u'"';
}

} // namespace

MapPage::MapPage(CollectionSession &session, QWidget *parent) : QWidget(parent), session_(session)
{
    setObjectName(QStringLiteral("mapPage"));
    sourceBox_ = makeFilterBox(QStringLiteral("mapSourceBox"), this);
    keywordBox_ = makeFilterBox(QStringLiteral("mapKeywordBox"), this);
    cityBox_ = makeFilterBox(QStringLiteral("mapCityBox"), this);
    fitButton_ = new QPushButton(QStringLiteral("显示全部"), this);
    fitButton_->setObjectName(QStringLiteral("mapFitButton"));
    mergedBox_ = new QCheckBox(QStringLiteral("合并后（一家一个点）"), this);
    mergedBox_->setObjectName(QStringLiteral("mapMergedBox"));
    screenshotButton_ = new QPushButton(QStringLiteral("截图"), this);
    screenshotButton_->setObjectName(QStringLiteral("mapScreenshotButton"));
    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("mapStatusLabel"));

    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("数据源"), this));
    bar->addWidget(sourceBox_);
    bar->addWidget(new QLabel(QStringLiteral("关键字"), this));
    bar->addWidget(keywordBox_);
    bar->addWidget(new QLabel(QStringLiteral("城市"), this));
    bar->addWidget(cityBox_);
    bar->addWidget(mergedBox_);
    bar->addWidget(statusLabel_, 1);
    bar->addWidget(fitButton_);
    bar->addWidget(screenshotButton_);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(bar);

    for (QComboBox *box : {sourceBox_, keywordBox_, cityBox_})
        connect(box, &QComboBox::currentIndexChanged, this, &MapPage::applyFilter);
    connect(fitButton_, &QPushButton::clicked, this, [this] {
        if (ready_)
            view_->page()->runJavaScript(QStringLiteral("torvaneMap.fit()"));
    });
    connect(screenshotButton_, &QPushButton::clicked, this, &MapPage::saveScreenshot);
    connect(mergedBox_, &QCheckBox::toggled, this, &MapPage::showMerged);
    connect(&session_, &CollectionSession::businessesChanged, this,
            [this] { mergeChanged_ = true; });
    follow_.setInterval(kFollowMs);
    connect(&follow_, &QTimer::timeout, this, &MapPage::refresh);
    connect(&reading_, &BackgroundTask::finished, this, [this] {
        if (!reading_.error().isEmpty())
            statusLabel_->setText(QStringLiteral("读不出数据：") + reading_.error());
    });
    if (!session_.browserProfile())
        statusLabel_->setText(QStringLiteral("没有浏览器组件，地图不能显示"));
    // "清空数据": no point is left; the records stored after it are read from the start.
    connect(&session_, &CollectionSession::recordsCleared, this, [this] { startOver(); });
}

void MapPage::startOver()
{
    lastId_ = 0;
    pointsRead_ = withoutPlace_ = 0;
    fitted_ = false;
    mergeChanged_ = true;
    batches_.clear();
    batches_.push_back(QByteArray());
    sendNext();
}

void MapPage::showMerged(bool merged)
{
    merged_ = merged;
    startOver();
    if (isVisible())
        refresh();
}

MapPage::~MapPage() = default;

QWebEnginePage *MapPage::page() const
{
    return view_ ? view_->page() : nullptr;
}

void MapPage::makeMap()
{
    if (view_ || !session_.browserProfile())
        return;
    // The settings of the map are read as it is made: the points it has are in its datum.
    const AppSettings settings(session_.paths().workingDirectory);
    datum_ = settings.mapDatum();
    const QString tiles = settings.mapTiles();
    view_ = new QWebEngineView(session_.browserProfile(), this);
    view_->setObjectName(QStringLiteral("mapView"));
    static_cast<QVBoxLayout *>(layout())->addWidget(view_, 1);
    connect(view_, &QWebEngineView::loadFinished, this, [this, tiles](bool ok) {
        if (!ok) {
            statusLabel_->setText(
                QStringLiteral("地图页打不开：程序文件夹里缺少 libs/map 或 libs/leaflet"));
            return;
        }
        view_->page()->runJavaScript(
            QStringLiteral("torvaneMap.init({tiles: %1})").arg(scriptText(tiles)),
            [this](const QVariant &done) {
                if (!done.toBool()) {
                    statusLabel_->setText(QStringLiteral("地图页的脚本没有运行"));
                    return;
                }
                ready_ = true;
                Q_EMIT ready();
                sendNext();
            });
    });
    view_->load(QUrl(QString::fromLatin1(kPageAddress)));
}

void MapPage::refresh()
{
    makeMap();
    // Without a map (no browser) there is nothing to read for.
    if (!view_ || reading_.isRunning())
        return;
    // The businesses are read again only once the merge has changed them.
    if (merged_ && !mergeChanged_)
        return;
    mergeChanged_ = false;
    const qint64 after = lastId_;
    const bool merged = merged_;
    const AppSettings::MapDatum datum = datum_;
    const StoredRecords *stored = &session_.storedRecords();
    reading_.start([this, stored, after, merged, datum](BackgroundTask &task, std::stop_token) {
        MapReading reading = readPoints(*stored, after, merged, datum, [&](QByteArray batch) {
            task.post([this, batch = std::move(batch)]() mutable {
                batches_.push_back(std::move(batch));
                sendNext();
            });
        });
        task.post([this, merged, reading = std::move(reading)]() mutable {
            if (reading.storeEmptied || merged) {
                pointsRead_ = withoutPlace_ = 0;
                fitted_ = false;
            }
            lastId_ = reading.lastId;
            pointsRead_ += reading.points;
            withoutPlace_ += reading.withoutPlace;
            offerFilterValues(sourceBox_, reading.sources);
            offerFilterValues(keywordBox_, reading.keywords);
            offerFilterValues(cityBox_, reading.cities);
            statusLabel_->setText(withoutPlace_ > 0
                                      ? QStringLiteral("%1 个点；%2 条没有坐标，不在地图上")
                                            .arg(pointsRead_)
                                            .arg(withoutPlace_)
                                      : QStringLiteral("%1 个点").arg(pointsRead_));
            sendNext();
        });
    });
}

void MapPage::sendNext()
{
    if (!ready_ || sending_)
        return;
    if (batches_.empty()) {
        Q_EMIT refreshed();
        return;
    }
    QByteArray batch = std::move(batches_.front());
    batches_.pop_front();
    sending_ = true;
    const QString script =
        batch.isEmpty() ? QStringLiteral("torvaneMap.clear()")
                        : QStringLiteral("torvaneMap.add(") + QString::fromUtf8(batch) + u')';
    // One batch at a time: the next goes once the map has taken this one.
    view_->page()->runJavaScript(script, [this](const QVariant &) {
        sending_ = false;
        if (!fitted_ && batches_.empty() && pointsRead_ > 0) {
            fitted_ = true;
            view_->page()->runJavaScript(QStringLiteral("torvaneMap.fit()"));
        }
        sendNext();
    });
}

void MapPage::applyFilter()
{
    if (!ready_)
        return;
    view_->page()->runJavaScript(QStringLiteral("torvaneMap.filter(%1, %2, %3)")
                                     .arg(scriptText(chosenFilter(sourceBox_)),
                                          scriptText(chosenFilter(keywordBox_)),
                                          scriptText(chosenFilter(cityBox_))));
}

bool MapPage::writeScreenshot(const QString &path)
{
    return view_ && view_->grab().save(path, "PNG");
}

void MapPage::saveScreenshot()
{
    if (!view_)
        return;
    const QString path = chooseFile_
                             ? chooseFile_(this)
                             : QFileDialog::getSaveFileName(this, QStringLiteral("保存地图截图"),
                                                            QStringLiteral("torvane-map.png"),
                                                            QStringLiteral("PNG 图片 (*.png)"));
    if (path.isEmpty())
        return;
    statusLabel_->setText(writeScreenshot(path) ? QStringLiteral("截图已保存到 %1").arg(path)
                                                : QStringLiteral("截图保存不了：%1").arg(path));
}

void MapPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
    follow_.start();
}

void MapPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    follow_.stop();
}

} // namespace torvane
