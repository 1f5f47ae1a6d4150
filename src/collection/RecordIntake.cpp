// The intake of every collected record.
#include "collection/RecordIntake.h"

#include "collection/Clock.h"
#include "collection/RunInput.h"
#include "collection/SourceDriver.h"
#include "collection/StatusBoard.h"
#include "common/Edition.h"
#include "common/Text.h"
#include "store/RecordWriter.h"
#include "store/SqliteDb.h"

namespace torvane {

namespace {

// Half the second that a record reported accepted may at most wait before it is in the store:
// the rest is room for a busy main thread and the commit itself.
constexpr int kFlushIntervalMs = 500;

// Asked again for each accepted record in accept(), so a row follows the edition in force when the
// record comes in.
bool hidesLocation()
{
    return currentEdition().hidesLocation;
}

// Every match of "1\d{10}" (a 1 and ten ASCII digits), left to right, not overlapping.
template <typename Visit> void forEachMobileNumber(QStringView text, Visit visit)
{
    // The ends of a run of digits are not checked. In "013912345678" the 0 is skipped and the
    // eleven characters from index 1 match, although they stand inside a longer run.
    constexpr qsizetype kLength = 11;
    qsizetype i = 0;
    // The bound leaves room for a whole number, so text[i + digits] below cannot run past the end.
    // A text shorter than eleven characters is never visited.
    while (i + kLength <= text.size()) {
        if (text[i] != u'1') {
            ++i;
            continue;
        }
        qsizetype digits = 1;
        // Compared with '0' and '9' because QChar::isDigit() also accepts digits of other scripts,
        // such as the full-width ones.
        while (digits < kLength && text[i + digits] >= u'0' && text[i + digits] <= u'9')
            ++digits;
        if (digits == kLength) {
            visit(text.mid(i, kLength));
            i += kLength;
        } else {
            ++i;
        }
    }
}

// Trimmed, without one trailing ';' and then one trailing ','; the text is copied only when
// it changes.
QString cleanEnd(const QString &text)
{
    // The order of the two delimiters matters: "a,;" loses both and becomes "a", while "a;," loses
    // only the comma and becomes "a;". Of several equal delimiters at the end only one goes.
    QStringView view = trimTextView(text);
    for (const QChar delimiter : {u';', u','}) {
        if (view.endsWith(delimiter))
            view = trimTextView(view.chopped(1));
    }
    // The view only ever shrinks, so an equal size means an unchanged text, and the shared string
    // is returned without a copy.
    return view.size() == text.size() ? text : view.toString();
}

} // namespace

RecordIntake::RecordIntake(ResultModel &grid, StatusBoard &status, const Clock &clock,
                           RecordWriter *writer, QObject *parent)
    : QObject(parent), grid_(grid), status_(status), clock_(clock), writer_(writer)
{
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kFlushIntervalMs);
    connect(&flushTimer_, &QTimer::timeout, this, [this] { commitSoon(); });
    if (writer_) {
        // The writer may already have committed records. Its count at this point is the zero from
        // which takeStoreFailure() works out how many of this intake's records were kept.
        committedBefore_ = writer_->committedCount();
        // A failed write is taken up at once, not only at the next commit.
        writer_->setFailureHandler([this] {
            // Queued, so commitSoon() runs on this object's thread, from its event loop and not
            // inside the writer's own call. The exception that commit() then throws carries the
            // failure to storeFailed.
            QMetaObject::invokeMethod(
                this, [this] { commitSoon(); }, Qt::QueuedConnection);
        });
    }
}

RecordIntake::~RecordIntake()
{
    // The handler captures this, so it is taken off before the last flush and before the members
    // go.
    if (writer_)
        writer_->setFailureHandler({});
    try {
        // An exception that left a destructor would end the program, hence the catch for
        // everything.
        flush();
    } catch (...) {
        // What could not be committed is lost; nothing more can be done at exit.
    }
}

// Runs from the timer and from the writer's failure handler, where no caller could catch an
// exception. A failure therefore leaves as a signal, whereas flush() throws it.
void RecordIntake::commitSoon()
{
    if (!writer_)
        return;
    try {
        writer_->commit();
    } catch (const std::exception &e) {
        Q_EMIT storeFailed(takeStoreFailure(e));
    }
}

QString RecordIntake::takeStoreFailure(const std::exception &failure)
{
    // The writer lost what it had not committed: the count and the de-duplication memory go
    // back to what the store holds.
    const qint64 kept = writer_->committedCount() - committedBefore_;
    if (kept != successCount_) {
        successCount_ = kept;
        Q_EMIT successCountChanged(successCount_);
    }
    try {
        loadKeptRecords();
    } catch (const std::exception &) {
        // The memory keeps the lost records too: they are turned away rather than stored twice.
    }
    if (log_)
        log_(QStringLiteral("store write failed: ") + logTextOf(failure));
    // A store's error says what happened and what to do; what SQLite said is in the log.
    return tr("无法保存数据：%1").arg(QString::fromUtf8(failure.what()));
}

void RecordIntake::beginRun(const RunInput *input, const SourceDriver *driver, bool bySource)
{
    input_ = input;
    driver_ = driver;
    rejections_.fill(0);
    dedupBySource_ = bySource;
    if (bySource && !bySourceKept_) {
        try {
            loadKeptRecordsBySource();
        } catch (const std::exception &e) {
            // Each source's records are then told apart from those of this session only.
            if (log_)
                log_(QStringLiteral("cannot read the kept records by source: ") + logTextOf(e));
            bySourceKept_ = true;
        }
    }
}

void RecordIntake::offer(const Record &record, TaskId from, const RecordOrigin *origin)
{
    offeringTask_ = from;
    origin_ = origin;
    take(record);
    offeringTask_ = kNoTask;
    origin_ = nullptr;
}

// A record without a task is counted too, but no outcome is told for it.
void RecordIntake::countRejection(Rejection why)
{
    ++rejections_[size_t(why)];
    if (outcome_ && offeringTask_ != kNoTask)
        outcome_(offeringTask_, int(why));
}

// Words match as plain, case-sensitive parts of the text. Title words come first, so a record that
// matches both lists is counted once, as TitleExcluded.
bool RecordIntake::excluded(const QString &title, const QString &trimmedTitle,
                            const QString &address)
{
    static const QStringList kNone;
    for (const QString &word : input_ ? input_->titleExclusions : kNone) {
        // Empty words are passed over because contains() finds an empty string in every title,
        // which would turn every record away.
        if (!word.isEmpty() && title.contains(word)) {
            status_.setDetail(QStringLiteral("标题排除：") + trimmedTitle);
            countRejection(TitleExcluded);
            return true;
        }
    }
    for (const QString &word : input_ ? input_->addressExclusions : kNone) {
        if (!word.isEmpty() && address.contains(word)) {
            status_.setDetail(QStringLiteral("地址排除：") + trimText(address) +
                              QStringLiteral("  ") + trimmedTitle);
            countRejection(AddressExcluded);
            return true;
        }
    }
    return false;
}

RecordIntake::Phones RecordIntake::splitPhones(QString phoneText) const
{
    for (const QChar separator : {u',', u'，', u';', u'|', u'/'})
        phoneText.replace(separator, u' ');
    // A blank before the bracket sets an extension or note apart from its number: "5550000(801)"
    // becomes "5550000 (801)".
    phoneText.replace(u'(', QStringLiteral(" ("));
    phoneText = trimText(phoneText);

    // The remainder starts as the whole text, and each mobile number found is cut out of it.
    // "13912345678/021-5550000" becomes "13912345678 021-5550000", then mobile "13912345678 " and
    // remainder " 021-5550000". The blanks at the ends go later, in cleanEnd().
    Phones phones{QString(), phoneText};
    if (phoneText.isEmpty())
        return phones;
    const auto takeNumber = [&](QStringView number) {
        // The view points into phoneText or an item of it, never into the remainder. Cutting
        // detaches the remainder from the buffer it shares with phoneText, so the view stays
        // valid.
        phones.mobile += number + u' ';
        // Every occurrence, as QString::remove(QString) does, without a copy of the number.
        for (qsizetype at = phones.remainder.indexOf(number); at >= 0;
             at = phones.remainder.indexOf(number, at))
            phones.remainder.remove(at, number.size());
    };
    // A number never spans the blanks and commas between items, so without quotes (and the NUL
    // that ends a comma text) the items need not be taken apart.
    if (!phoneText.contains(u'"') && !phoneText.contains(QChar(u'\0'))) {
        forEachMobileNumber(phoneText, takeNumber);
    } else {
        for (const QString &item : splitCommaText(phoneText))
            forEachMobileNumber(trimText(item), takeNumber);
    }
    if (log_)
        log_(QStringLiteral("phone text besides the mobile numbers: \"%1\"").arg(phones.remainder));
    return phones;
}

void RecordIntake::take(const Record &record)
{
    if (filters_.requireContact && trimText(record.phone).isEmpty()) {
        if (!trimText(record.title).isEmpty())
            status_.setDetail(QStringLiteral("过滤没有联系方式数据：") + record.title);
        countRejection(NoContact);
        return;
    }
    QString phoneText = record.phone;
    QString title = record.title;
    QString address = record.address;
    if (phoneText.contains(QStringLiteral("电话"))) {
        removeFirst(phoneText, QStringLiteral("电话:"));
        removeFirst(phoneText, QStringLiteral("电话："));
    }
    if (const SourceDriver *driver = origin_ ? origin_->driver : driver_)
        driver->cleanUpRecord(title, address);
    if (containsChinese(phoneText)) {
        countRejection(ChinesePhone);
        return;
    }
    const QString trimmedTitle = trimText(title);
    if (trimmedTitle.isEmpty()) {
        countRejection(EmptyTitle);
        return;
    }
    if (excluded(title, trimmedTitle, address))
        return;
    Phones phones = splitPhones(phoneText);
    if (filters_.noLandline) {
        if (trimText(phones.mobile).isEmpty()) {
            status_.setDetail(QStringLiteral("过滤座机数据：") + title + u' ' + phones.remainder);
            countRejection(LandlineOnly);
            return;
        }
        phones.remainder.clear();
    }
    const QString mobile = cleanEnd(phones.mobile);
    const QString remainder = cleanEnd(phones.remainder);
    const QString trimmedAddress = trimText(address);
    const bool phoneMode = filters_.dedup == DedupMode::Phone;
    const DedupIndex &index = dedupBySource_ ? bySource_[sourceLabel()] : dedup_;
    const bool duplicate =
        gridScanBaseline_
            ? duplicateInGrid(phoneMode, trimmedTitle, trimmedAddress, mobile, remainder)
            : index.contains(phoneMode, trimmedTitle, trimmedAddress, mobile, remainder);
    if (duplicate) {
        status_.setDetail(QStringLiteral("去重：") + trimmedTitle);
        countRejection(Duplicate);
        return;
    }
    Record accepted = record;
    accepted.title = trimmedTitle;
    accepted.address = trimmedAddress;
    accept(accepted, mobile, remainder);
}

bool RecordIntake::duplicateInGrid(bool phoneMode, const QString &title, const QString &address,
                                   const QString &mobile, const QString &remainder) const
{
    auto cell = [this](int row, int column) {
        return grid_.data(grid_.index(row, column)).toString();
    };
    // Without any number there is nothing to compare by phone, so the record falls back to the
    // comparison of all four fields.
    const bool byPhone = phoneMode && (!mobile.isEmpty() || !remainder.isEmpty());
    for (int row = 0; row < grid_.rowCount(); ++row) {
        if (byPhone) {
            // A part that the new record lacks is not compared: with a mobile number and no
            // remainder, a row with the same mobile number matches whatever its column 4 holds.
            // With both parts given, both must be equal.
            if ((mobile.isEmpty() || cell(row, 3) == mobile) &&
                (remainder.isEmpty() || cell(row, 4) == remainder))
                return true;
        } else if (cell(row, 2) == title && cell(row, 5) == address && cell(row, 3) == mobile &&
                   cell(row, 4) == remainder) {
            return true;
        }
    }
    return false;
}

void RecordIntake::accept(const Record &record, const QString &mobile, const QString &remainder)
{
    // A write failed and the run is about to stop: nothing more would be kept.
    if (writer_ && writer_->failed())
        return;
    QString x = record.x, y = record.y, url = record.url;
    if (hidesLocation()) {
        x.clear();
        y.clear();
        url.clear();
    }
    trimGridIfFull();
    ++rowCount_;
    const QString coordinates = (!x.isEmpty() && !y.isEmpty()) ? x + u',' + y : QString();
    const QString sourceLabel = this->sourceLabel();
    grid_.appendRow({QString(), QString::number(rowCount_), record.title, mobile, remainder,
                     record.address, record.city, record.keyword, sourceLabel, coordinates, url});
    dedup_.add(record.title, record.address, mobile, remainder);
    if (bySourceKept_)
        bySource_[sourceLabel].add(record.title, record.address, mobile, remainder);
    ++successCount_;
    if (outcome_ && offeringTask_ != kNoTask)
        outcome_(offeringTask_, std::nullopt);
    Q_EMIT successCountChanged(successCount_);

    if (writer_) {
        const QDateTime now = clock_.now();
        const qint64 second = now.toSecsSinceEpoch();
        if (second != stampSecond_) {
            stampSecond_ = second;
            stamp_ = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        writer_->append({stamp_, record.title, mobile, remainder, QString(), record.address, url,
                         record.city, record.keyword, sourceLabel, x, y});
        if (!flushTimer_.isActive())
            flushTimer_.start();
    }
}

// Empties the view only. The de-duplication memory stays, so a record whose row was cleared is
// still recognised by dedup_.
void RecordIntake::trimGridIfFull()
{
    if (rowCount_ < kMaxGridRows)
        return;
    grid_.clear();
    rowCount_ = 0;
}

void RecordIntake::clearAll()
{
    flushTimer_.stop();
    grid_.clear();
    rowCount_ = 0;
    successCount_ = 0;
    if (writer_)
        committedBefore_ = writer_->committedCount();
    Q_EMIT successCountChanged(successCount_);
    dedup_.clear();
    bySource_.clear();
    bySourceKept_ = true; // the store holds nothing
}

void RecordIntake::flush()
{
    // The writer is about to commit everything, so the waiting commit is not needed.
    flushTimer_.stop();
    if (!writer_)
        return;
    try {
        writer_->flush();
    } catch (const std::exception &e) {
        // Thrown to the caller instead of emitted as storeFailed. The counter and the memory are
        // already set back when it arrives.
        throw Error(takeStoreFailure(e));
    }
}

qint64 RecordIntake::loadKeptRecords()
{
    if (!writer_)
        return 0;
    DedupIndex kept;
    writer_->forEachStored(
        [&](const StoredRecord &r) { kept.add(r.title, r.address, r.mobile, r.phone); });
    dedup_ = std::move(kept);
    // Read again when a run of several sources needs it.
    bySource_.clear();
    bySourceKept_ = false;
    return dedup_.size();
}

void RecordIntake::loadKeptRecordsBySource()
{
    QHash<QString, DedupIndex> kept;
    if (writer_)
        writer_->forEachStored([&](const StoredRecord &r) {
            kept[r.datasource].add(r.title, r.address, r.mobile, r.phone);
        });
    bySource_ = std::move(kept);
    bySourceKept_ = true;
}

QString RecordIntake::sourceLabel() const
{
    if (origin_)
        return origin_->label;
    return input_ ? input_->sourceLabel : QString();
}

} // namespace torvane
