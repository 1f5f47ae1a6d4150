// The export formats and the loop that splits the records into files.
#include "export/ExportWriters.h"

#include "common/Edition.h"
#include "common/Files.h"
#include "common/Text.h"
#include "merge/MergedBusiness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <unistd.h>

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

namespace torvane {

namespace {

// A spreadsheet would run a field that starts with = + - @, a tab or a carriage return as a
// formula; a field made only of a phone number or a number (digits, blanks, + - ( )) is data.
bool startsLikeFormula(const QByteArray &field)
{
    // An empty field has no first character to look at, and front() may not be called on it.
    if (field.isEmpty())
        return false;
    const char first = field.front();
    if (first != '=' && first != '+' && first != '-' && first != '@' && first != '\t' &&
        first != '\r')
        return false;
    // Every character has to be of the number kind for the field to pass as data. "+86 138" and
    // "-5" pass, while "-5+A1" fails at the A and counts as a formula. A leading =, @, tab or
    // carriage return is not in the allowed set, so such a field is always a formula here.
    return !std::all_of(field.begin(), field.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || c == ' ' || c == '+' || c == '-' ||
               c == '(' || c == ')';
    });
}

// Progress is reported once per this many records, so the callback costs little on a long export.
constexpr qint64 kProgressEvery = 512;
// Text formats collect at least this many bytes before a write. The size is checked after an entry
// is complete, so the buffer can grow past it by one entry.
constexpr qsizetype kTextFlushBytes = 256 * 1024;
constexpr qsizetype kMaxExcelCellChars = 32767;
// The highest number exportToFolder tries at the end of a file name before it gives up.
constexpr int kMaxRunningNumber = 1000000;

// Thrown by the record visitor when the stop token asks to end the export.
struct Cancelled {};

// An empty prefix returns the stored title itself, which Qt shares instead of copying.
QString prefixedTitle(const ExportOptions &options, const StoredRecord &record)
{
    return options.titlePrefix.isEmpty() ? record.title : options.titlePrefix + record.title;
}

QString coordinates(const StoredRecord &record)
{
    // Half a pair is useless as a position, so one missing value leaves the whole cell empty.
    if (record.x.isEmpty() || record.y.isEmpty())
        return {};
    return record.x + QLatin1Char(',') + record.y;
}

// The text without the characters XML 1.0 cannot hold: control characters but tab and line
// ends, and the non-characters U+FFFE and U+FFFF.
QString xmlCharactersOnly(const QString &text)
{
    // removeIf changes the text in place, so it works on a copy and the caller's record stays as
    // it was.
    QString clean = text;
    clean.removeIf([](QChar ch) {
        const char16_t c = ch.unicode();
        return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF;
    });
    return clean;
}

// The most exported columns after 编号.
constexpr size_t kMostTextColumns = 11;

int textColumnCount(const ExportOptions &options)
{
    // Seven columns are always there; the location pair and the WGS-84 pair add two each, so the
    // count is 7, 9 or 11. It must agree with what columnTexts fills, with the captions and with
    // kMostTextColumns: a pair added here alone would make the writers read past the array.
    return (options.locationColumns ? 9 : 7) + (options.wgs84Columns ? 2 : 0);
}

// The text of the exported columns after 编号, in column order (textColumnCount of them).
std::array<QString, kMostTextColumns> columnTexts(const ExportOptions &options,
                                                  const StoredRecord &record)
{
    // The first seven places are fixed, and other code relies on them: 0 is the title, 1 the
    // mobile and 2 the phone numbers. ExcelWriter picks its text format by these indexes and
    // KmlWriter takes the placemark's name from 0.
    std::array<QString, kMostTextColumns> texts{prefixedTitle(options, record),
                                                record.mobile,
                                                record.phone,
                                                record.address,
                                                record.city,
                                                record.keyword,
                                                record.datasource};
    // The optional pairs close up: with only the WGS-84 pair, x and y go to places 7 and 8; with
    // both pairs they go to 9 and 10. exportColumnCaptions appends its captions in the same order,
    // which keeps each text under its caption. Unused places stay empty strings.
    size_t next = 7;
    if (options.locationColumns) {
        texts[next++] = coordinates(record);
        texts[next++] = record.url;
    }
    if (options.wgs84Columns) {
        texts[next++] = record.x;
        texts[next++] = record.y;
    }
    return texts;
}

// The parts of a phone text separated by blanks (any white space), without empty parts.
template <typename Visit> void forEachPhoneNumber(const QString &text, Visit visit)
{
    qsizetype start = -1;
    // The loop runs one step past the last character and treats the end as a blank, so a number
    // that reaches the end is visited too. For "138 139" the visits come at i = 3 and i = 7. The
    // test for the end must stand first, since at(i) is not valid there.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool blank = i == text.size() || text.at(i).isSpace();
        if (blank && start >= 0) {
            // The view points into `text`; a visitor that keeps the number has to copy it.
            visit(QStringView(text).mid(start, i - start));
            start = -1;
        } else if (!blank && start < 0) {
            start = i;
        }
    }
}

// One file format. The export loop calls begin, then for each record take and writeEntry for
// every entry it gives, and finish (or abandon after an error).
class FormatWriter {
public:
    // Writers are owned and deleted through a pointer to this base.
    virtual ~FormatWriter() = default;
    // Starts a file at `path`, creating it or emptying it.
    virtual void begin(const QString &path) = 0;
    // Takes the next record; returns the number of entries it gives.
    virtual int take(const StoredRecord &record) = 0;
    // Writes entry `index` of the record last taken as entry `numberInFile` (from 1).
    virtual void writeEntry(int index, qint64 numberInFile) = 0;
    // Completes the file. Throws ExportError.
    virtual void finish() = 0;
    // Closes an incomplete file; the caller removes it.
    virtual void abandon() noexcept = 0;
    // The records take() left out so far because they give no usable place.
    virtual qint64 withoutCoordinates() const { return 0; }
};

// Formats written as a byte stream through a buffer.
class TextFormatWriter : public FormatWriter {
public:
    void begin(const QString &path) override
    {
        file_.setFileName(path);
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw ExportError(QCoreApplication::translate("ExportWriters", "无法创建文件 %1：%2")
                                  .arg(path, file_.errorString()));
        // One writer object serves all files of an export in turn, so leftovers of the file before
        // must be gone when the head is written.
        buffer_.clear();
        writeHead();
    }
    void finish() override
    {
        // The tail goes through the same buffer, so it has to be added before the last flush.
        writeTail();
        flush();
        // QFile has a buffer of its own, and a full disk may show only when close() writes it out.
        // The error is therefore read after closing; without this check a cut-off file would count
        // as complete.
        file_.close();
        if (file_.error() != QFileDevice::NoError)
            throw writeError();
    }
    void abandon() noexcept override
    {
        // Buffered entries are dropped, not written. Closing a file that was never opened does
        // nothing, so this also works after a failed begin.
        buffer_.clear();
        file_.close();
    }

protected:
    virtual void writeHead() {}
    virtual void writeTail() {}
    void flushIfFull()
    {
        // Called at the end of each entry. Memory use thus stays bounded however many records
        // there are.
        if (buffer_.size() >= kTextFlushBytes)
            flush();
    }
    QByteArray buffer_;

private:
    void flush()
    {
        // A short write counts as a failure just like -1 does.
        if (!buffer_.isEmpty() && file_.write(buffer_) != buffer_.size())
            throw writeError();
        buffer_.clear();
    }
    ExportError writeError() const
    {
        return ExportError(QCoreApplication::translate("ExportWriters", "无法写入文件 %1：%2")
                               .arg(file_.fileName(), file_.errorString()));
    }
    QFile file_;
};

// RFC 4180 text with a byte-order mark.
class CsvWriter final : public TextFormatWriter {
public:
    // The options are kept by reference and must outlive the writer.
    explicit CsvWriter(const ExportOptions &options) : options_(options) {}

    int take(const StoredRecord &record) override
    {
        // The texts are taken out of the record here, so writeEntry needs nothing from the record
        // itself.
        texts_ = columnTexts(options_, record);
        return 1;
    }
    void writeEntry(int, qint64 numberInFile) override
    {
        // The running number is that of the file, so it begins at 1 again in each part of a split
        // export.
        buffer_.append(QByteArray::number(numberInFile));
        for (int c = 0; c < textColumnCount(options_); ++c) {
            buffer_.append(',');
            appendField(texts_[size_t(c)]);
        }
        buffer_.append("\r\n");
        flushIfFull();
    }

private:
    void writeHead() override
    {
        // The three bytes are the UTF-8 byte-order mark, by which spreadsheet programs recognise
        // the encoding. It comes once per file, before the captions.
        buffer_.append("\xEF\xBB\xBF");
        const QStringList captions =
            exportColumnCaptions(options_.locationColumns, options_.wgs84Columns);
        for (qsizetype c = 0; c < captions.size(); ++c) {
            if (c)
                buffer_.append(',');
            appendField(captions[c]);
        }
        buffer_.append("\r\n");
    }
    void appendField(const QString &value) { buffer_.append(csvField(value)); }

    const ExportOptions &options_;
    std::array<QString, kMostTextColumns> texts_;
};

// vCard 3.0 contacts.
class VCardWriter final : public TextFormatWriter {
public:
    explicit VCardWriter(const ExportOptions &options) : options_(options) {}

    int take(const StoredRecord &record) override
    {
        // Only the address is kept. The record has to stay alive until its entry is written, which
        // holds because writeRecords writes all entries inside the visit that brought the record.
        record_ = &record;
        return 1;
    }
    void writeEntry(int, qint64) override
    {
        const StoredRecord &r = *record_;
        // The escaped title serves three properties. vCard 3.0 requires FN and N in every card;
        // the whole title fills the family name part of N and its other four parts stay empty.
        const QByteArray title = escaped(prefixedTitle(options_, r));
        appendLine("BEGIN:VCARD");
        appendLine("VERSION:3.0");
        appendLine("FN:" + title);
        appendLine("N:" + title + ";;;;");
        appendLine("ORG:" + title);
        // A field with several numbers gives one TEL line for each, and an empty field gives none.
        forEachPhoneNumber(r.mobile, [&](QStringView number) {
            appendLine("TEL;TYPE=CELL:" + escaped(number.toString()));
        });
        forEachPhoneNumber(r.phone, [&](QStringView number) {
            appendLine("TEL;TYPE=WORK:" + escaped(number.toString()));
        });
        // ADR has seven parts separated by semicolons: the first two stay empty, the address is
        // the street, the city the locality, and region, postal code and country are empty.
        // Escaping turns semicolons inside the values into \; so the parts cannot shift.
        if (!r.address.isEmpty() || !r.city.isEmpty())
            appendLine("ADR;TYPE=WORK:;;" + escaped(r.address) + ';' + escaped(r.city) + ";;;");
        QStringList note;
        if (!r.city.isEmpty())
            note.append(QStringLiteral("城市：") + r.city);
        if (!r.keyword.isEmpty())
            note.append(QStringLiteral("关键字：") + r.keyword);
        if (!r.datasource.isEmpty())
            note.append(QStringLiteral("数据源：") + r.datasource);
        // The joining line feed goes through escaped() and comes out as \n inside one logical
        // line; a raw line break would end the property.
        if (!note.isEmpty())
            appendLine("NOTE:" + escaped(note.join(QLatin1Char('\n'))));
        // GEO takes the latitude first, so y comes before x. It is written only with wgs84Columns,
        // because without it x and y may be in another datum.
        if (options_.wgs84Columns && !r.x.isEmpty() && !r.y.isEmpty())
            appendLine("GEO:" + escaped(r.y) + ';' + escaped(r.x));
        appendLine("END:VCARD");
        flushIfFull();
    }

private:
    // Text value escaping: backslash, comma, semicolon and line breaks; other control
    // characters are dropped.
    static QByteArray escaped(const QString &value)
    {
        // Working on bytes is correct here: every byte of a multi-byte UTF-8 character is 0x80 or
        // above, so none can be mistaken for a comma, semicolon or backslash.
        const QByteArray in = value.toUtf8();
        QByteArray out;
        out.reserve(in.size() + 8);
        for (qsizetype i = 0; i < in.size(); ++i) {
            const char c = in[i];
            switch (c) {
            case '\\': out.append("\\\\"); break;
            case ',': out.append("\\,"); break;
            case ';': out.append("\\;"); break;
            case '\n': out.append("\\n"); break;
            case '\r':
                out.append("\\n");
                // CR LF is one line break, so the LF after a CR is skipped and does not give a
                // second \n.
                if (i + 1 < in.size() && in[i + 1] == '\n')
                    ++i;
                break;
            default:
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
                    out.append(c);
            }
        }
        return out;
    }
    // Appends a content line, folded so that no line is longer than 75 octets; a fold never
    // falls inside a UTF-8 sequence.
    void appendLine(const QByteArray &line)
    {
        constexpr qsizetype kMax = 75;
        qsizetype pos = 0;
        qsizetype room = kMax;
        // Each round writes one full piece and leaves at least one byte for the line after the
        // loop. A line of 200 ASCII bytes goes out in pieces of 75, 74 and 51.
        while (line.size() - pos > room) {
            qsizetype cut = pos + room;
            // Bytes of the form 10xxxxxx continue a character. The cut moves back until it stands
            // before a first byte, so the whole character goes to the next line.
            while (cut > pos && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
                --cut;
            buffer_.append(line.constData() + pos, cut - pos);
            // The blank after the line end marks a continuation; readers remove both when they
            // join the line again.
            buffer_.append("\r\n ");
            pos = cut;
            // That blank counts towards the 75 octets, so later pieces hold 74.
            room = kMax - 1;
        }
        buffer_.append(line.constData() + pos, line.size() - pos);
        buffer_.append("\r\n");
    }

    const ExportOptions &options_;
    const StoredRecord *record_ = nullptr;
};

// Mobile numbers, one a line, each once in the whole export.
class PhoneTextWriter final : public TextFormatWriter {
public:
    int take(const StoredRecord &record) override
    {
        // Numbers are filtered when the record is taken, so the count returned is already free of
        // repeats. A record whose numbers were all seen before returns 0 and cannot cause a new
        // file to be started.
        fresh_.clear();
        forEachPhoneNumber(record.mobile, [&](QStringView number) {
            if (firstTime(number))
                fresh_.append(number.toUtf8());
        });
        return int(fresh_.size());
    }
    void writeEntry(int index, qint64) override
    {
        // `index` is valid only from 0 up to the count the last take() returned.
        buffer_.append(fresh_[index]);
        buffer_.append("\r\n");
        flushIfFull();
    }

private:
    // Numbers of up to 17 digits are kept as integers tagged with their length (leading
    // zeros count), the rest as text.
    bool firstTime(QStringView number)
    {
        // Seventeen digits are the limit that keeps the key inside 64 bits: value * 20 + 17 stays
        // below 2 * 10^18 + 20.
        if (number.size() <= 17) {
            quint64 value = 0;
            bool digits = true;
            for (QChar ch : number) {
                if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) {
                    digits = false;
                    break;
                }
                value = value * 10 + quint64(ch.unicode() - '0');
            }
            // The length is less than 20, so value and length cannot run into each other. "0123"
            // gives 123 * 20 + 4 = 2464 and "123" gives 2463, two different numbers.
            if (digits)
                return seenDigits_.insert(value * 20 + quint64(number.size())).second;
        }
        // Anything with another character in it, such as "+" or "-", or longer than 17 is compared
        // as exact text. "+86138" and "86138" are therefore different numbers.
        return seenText_.insert(number.toString().toStdU16String()).second;
    }

    QList<QByteArray> fresh_;
    // Both sets live as long as the writer and are not emptied in begin(), so a number written to
    // one part file does not return in a later one.
    std::unordered_set<quint64> seenDigits_;
    std::unordered_set<std::u16string> seenText_;
};

// An .xlsx workbook with one worksheet, written row by row (constant memory).
class ExcelWriter final : public FormatWriter {
public:
    explicit ExcelWriter(const ExportOptions &options) : options_(options) {}
    // Closes a workbook that is still open when the writer goes away; after finish() or abandon()
    // the pointer is null and nothing happens.
    ~ExcelWriter() override { abandon(); }

    void begin(const QString &path) override
    {
        path_ = path;
        lxw_workbook_options opts{};
        // In this mode the library keeps only the current row in memory and writes it out when a
        // later one begins. Rows must be written from top to bottom, and a row that was left
        // cannot be changed. The captions in row 0 therefore come first, and the entries follow in
        // rising order.
        opts.constant_memory = LXW_TRUE;
        // ZIP64 lets the parts inside the .xlsx grow beyond 4 GB.
        opts.use_zip64 = LXW_TRUE;
        const QByteArray name = QFile::encodeName(path);
        workbook_ = workbook_new_opt(name.constData(), &opts);
        if (!workbook_)
            throw ExportError(
                QCoreApplication::translate("ExportWriters", "无法创建文件 %1").arg(path));
        sheet_ = workbook_add_worksheet(workbook_, nullptr);
        lxw_format *bold = workbook_add_format(workbook_);
        format_set_bold(bold);
        text_ = workbook_add_format(workbook_);
        // Text format keeps Excel from turning a phone number into a number when the cell is
        // edited, which would lose leading zeros.
        format_set_num_format_index(text_, 49); // "@": text
        if (!sheet_ || !bold || !text_)
            throw ExportError(
                QCoreApplication::translate("ExportWriters", "无法创建文件 %1").arg(path));

        static constexpr double widths[12] = {8, 36, 26, 26, 44, 12, 14, 10, 24, 48, 14, 14};
        const QStringList captions =
            exportColumnCaptions(options_.locationColumns, options_.wgs84Columns);
        for (qsizetype c = 0; c < captions.size(); ++c) {
            // Counted with 编号 as column 0, the phone columns are 2 and 3. In writeEntry they are 1
            // and 2, because texts_ starts after 编号.
            const bool phone = c == 2 || c == 3;
            check(worksheet_set_column(sheet_, lxw_col_t(c), lxw_col_t(c), widths[c],
                                       phone ? text_ : nullptr));
            check(worksheet_write_string(sheet_, 0, lxw_col_t(c), captions[c].toUtf8().constData(),
                                         bold));
        }
        // Keeps the caption row in view while scrolling.
        worksheet_freeze_panes(sheet_, 1, 0);
    }
    int take(const StoredRecord &record) override
    {
        texts_ = columnTexts(options_, record);
        return 1;
    }
    void writeEntry(int, qint64 numberInFile) override
    {
        // Rows count from 0 and the captions hold row 0, so entry 1 goes to row 1. The caller must
        // keep numberInFile within the sheet, which it does by passing a perFile of at most
        // kMaxExcelRows.
        const auto row = lxw_row_t(numberInFile);
        check(worksheet_write_number(sheet_, row, 0, double(numberInFile), nullptr));
        for (int c = 0; c < textColumnCount(options_); ++c) {
            const QString &text = texts_[size_t(c)];
            // Empty cells are left out of the file altogether.
            if (text.isEmpty())
                continue;
            const bool phone = c == 1 || c == 2;
            check(worksheet_write_string(sheet_, row, lxw_col_t(c + 1), cellText(text).constData(),
                                         phone ? text_ : nullptr));
        }
    }
    void finish() override
    {
        // The pointer is taken out before closing, because workbook_close frees the workbook even
        // when it fails. A later abandon() or the destructor then finds null and does not close it
        // twice.
        lxw_workbook *workbook = std::exchange(workbook_, nullptr);
        // The library assembles the .xlsx file only at this call, so errors such as a full disk
        // can show up as late as here.
        const lxw_error error = workbook_close(workbook);
        if (error != LXW_NO_ERROR)
            throw ExportError(QCoreApplication::translate("ExportWriters", "无法写入文件 %1：%2")
                                  .arg(path_, QString::fromUtf8(lxw_strerror(error))));
    }
    void abandon() noexcept override
    {
        // Closing is the way to free the workbook, and it still writes a file; that is why the
        // caller has to remove the file after abandon(). The result is ignored, as the export has
        // already ended.
        if (lxw_workbook *workbook = std::exchange(workbook_, nullptr))
            workbook_close(workbook);
    }

private:
    // A cell takes at most 32767 characters and only what XML can hold.
    static QByteArray cellText(const QString &text)
    {
        QString clean = xmlCharactersOnly(text);
        if (clean.size() > kMaxExcelCellChars) {
            // The length is counted in UTF-16 units. If the last unit kept is the first half of a
            // surrogate pair, it goes too, since half a character has no valid UTF-8 form.
            qsizetype keep = kMaxExcelCellChars;
            if (clean.at(keep - 1).isHighSurrogate())
                --keep;
            clean.truncate(keep);
        }
        return clean.toUtf8();
    }
    void check(lxw_error error) const
    {
        if (error != LXW_NO_ERROR)
            throw ExportError(QCoreApplication::translate("ExportWriters", "无法写入文件 %1：%2")
                                  .arg(path_, QString::fromUtf8(lxw_strerror(error))));
    }

    const ExportOptions &options_;
    QString path_;
    lxw_workbook *workbook_ = nullptr;
    lxw_worksheet *sheet_ = nullptr;
    lxw_format *text_ = nullptr;
    std::array<QString, kMostTextColumns> texts_;
};

bool isMapFormat(ExportFormat format)
{
    // These formats need a WGS-84 place for each record, which checkOptions makes a condition
    // before the export starts.
    return format == ExportFormat::GeoJson || format == ExportFormat::Kml;
}

// The place a record gives, in WGS-84: merged rows carry it as their x and y, stored records
// in the datum and order of the source their 数据源 names.
std::optional<LngLat> wgs84PlaceOf(const ExportOptions &options, const StoredRecord &record)
{
    // `sources` is not consulted for rows whose x and y are already WGS-84, so it may be empty in
    // that case.
    if (options.wgs84Columns)
        return recordPlace(record.x, record.y, CoordinateDatum::Wgs84, false);
    // Calling an empty std::function throws; checkOptions has refused that case before a writer
    // exists.
    const SourceCoordinates source = options.sources(record.datasource);
    return recordPlace(record.x, record.y, source.datum, source.latitudeFirst);
}

QByteArray coordinateBytes(double degrees)
{
    return coordinateText(degrees).toLatin1();
}

// The formats that put each record on a map: a record without a usable place gives no entry
// and is counted.
class MapFormatWriter : public TextFormatWriter {
public:
    explicit MapFormatWriter(const ExportOptions &options)
        : options_(options),
          captions_(exportColumnCaptions(options.locationColumns, options.wgs84Columns))
    {
    }
    int take(const StoredRecord &record) override
    {
        const std::optional<LngLat> place = wgs84PlaceOf(options_, record);
        // Returning 0 makes writeRecords pass over the record: it counts in `records`, but not in
        // `entries`, and takes no number in the file.
        if (!place) {
            ++withoutCoordinates_;
            return 0;
        }
        place_ = *place;
        texts_ = columnTexts(options_, record);
        return 1;
    }
    qint64 withoutCoordinates() const override { return withoutCoordinates_; }

protected:
    const ExportOptions &options_;
    // The captions of all columns, 编号 first; texts_[c] is the column of captions_[c + 1].
    const QStringList captions_;
    LngLat place_;
    std::array<QString, kMostTextColumns> texts_;

private:
    // Runs over all files of the export, since begin() does not reset it.
    qint64 withoutCoordinates_ = 0;
};

// An RFC 7946 FeatureCollection.
class GeoJsonWriter final : public MapFormatWriter {
public:
    explicit GeoJsonWriter(const ExportOptions &options) : MapFormatWriter(options)
    {
        // The captions are the same for every feature, so they are escaped once here. keys_ has
        // the order of captions_, with 编号 at 0.
        for (const QString &caption : captions_)
            keys_.append('"' + jsonStringContent(caption).toUtf8() + "\":");
    }
    void writeEntry(int, qint64 numberInFile) override
    {
        // The comma comes before each feature but the first, because no feature knows whether
        // another one follows. Restarting the number in each file makes the test right for every
        // part.
        buffer_.append(numberInFile == 1 ? "\n" : ",\n");
        buffer_.append(R"({"type":"Feature","geometry":{"type":"Point","coordinates":[)");
        // GeoJSON positions give the longitude first.
        buffer_.append(coordinateBytes(place_.lng));
        buffer_.append(',');
        buffer_.append(coordinateBytes(place_.lat));
        buffer_.append(R"(]},"properties":{)");
        buffer_.append(keys_[0]);
        buffer_.append(QByteArray::number(numberInFile));
        for (int c = 0; c < textColumnCount(options_); ++c) {
            buffer_.append(',');
            // keys_ includes 编号 and texts_ does not, hence the shift by one.
            buffer_.append(keys_[c + 1]);
            buffer_.append('"');
            buffer_.append(jsonStringContent(texts_[size_t(c)]).toUtf8());
            buffer_.append('"');
        }
        buffer_.append("}}");
        flushIfFull();
    }

private:
    void writeHead() override { buffer_.append(R"({"type":"FeatureCollection","features":[)"); }
    // Closes the array and object opened in writeHead. With no features the result is still valid
    // JSON with an empty list.
    void writeTail() override { buffer_.append("\n]}\n"); }

    QList<QByteArray> keys_; // each caption as a JSON key with its colon
};

// A KML 2.2 document of placemarks.
class KmlWriter final : public MapFormatWriter {
public:
    using MapFormatWriter::MapFormatWriter;

    void writeEntry(int, qint64) override
    {
        buffer_.append("<Placemark><name>");
        // A name is plain XML text: forbidden characters go first, then < > & and quotes are
        // escaped.
        buffer_.append(xmlCharactersOnly(texts_[0]).toHtmlEscaped().toUtf8());
        buffer_.append("</name><description><![CDATA[");
        bool first = true;
        // Starts at 1 because the title is already the name. Empty columns are left out together
        // with their captions.
        for (int c = 1; c < textColumnCount(options_); ++c) {
            const QString &text = texts_[size_t(c)];
            if (text.isEmpty())
                continue;
            if (!first)
                buffer_.append("<br>");
            // A flag is needed instead of a test on c, since the first columns may be empty and
            // the text would then begin with a line break.
            first = false;
            buffer_.append(captions_[c + 1].toUtf8());
            buffer_.append("\xEF\xBC\x9A"); // "："
            buffer_.append(descriptionHtml(text));
        }
        buffer_.append("]]></description><Point><coordinates>");
        // KML also puts the longitude before the latitude.
        buffer_.append(coordinateBytes(place_.lng));
        buffer_.append(',');
        buffer_.append(coordinateBytes(place_.lat));
        buffer_.append("</coordinates></Point></Placemark>\n");
        flushIfFull();
    }

private:
    void writeHead() override
    {
        // The placemarks lie in a named folder: a reader shows it as the layer, an empty one
        // too.
        buffer_.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n"
                       "<Folder><name>Torvane</name>\n");
    }
    void writeTail() override { buffer_.append("</Folder>\n</Document>\n</kml>\n"); }

    // A text as HTML that shows it as it is, line breaks as <br>. Escaped, it holds no "]]>"
    // that would end the CDATA section early.
    static QByteArray descriptionHtml(const QString &text)
    {
        // Escaping must come before the line breaks are replaced; the other way round, the <br>
        // tags would be escaped too and show as text.
        QString html = xmlCharactersOnly(text).toHtmlEscaped();
        // The pair is replaced before its single characters, so CR LF gives one <br> and not two.
        html.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
        html.replace(QLatin1Char('\r'), QLatin1String("<br>"));
        html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
        return html.toUtf8();
    }
};

// The options no export can run with. Throws ExportError.
void checkOptions(const ExportOptions &options)
{
    // Both export functions call this first, so a map export without known datums ends before a
    // file is created.
    if (isMapFormat(options.format) && !options.wgs84Columns && !options.sources)
        throw ExportError(QCoreApplication::translate("ExportWriters",
                                                      "不知道各数据源的坐标系，无法导出地图文件"));
}

std::unique_ptr<FormatWriter> makeWriter(const ExportOptions &options)
{
    switch (options.format) {
    case ExportFormat::Excel: return std::make_unique<ExcelWriter>(options);
    case ExportFormat::Csv: return std::make_unique<CsvWriter>(options);
    case ExportFormat::VCard: return std::make_unique<VCardWriter>(options);
    case ExportFormat::PhoneText: return std::make_unique<PhoneTextWriter>();
    case ExportFormat::GeoJson: return std::make_unique<GeoJsonWriter>(options);
    case ExportFormat::Kml: return std::make_unique<KmlWriter>(options);
    }
    throw ExportError(QCoreApplication::translate("ExportWriters", "未知的导出格式"));
}

// Runs the records through the writer, asking nextFile for a new file after every perFile
// entries. Returns false when the stop token ended it; the open file is then abandoned.
bool writeRecords(const RecordSource &source, FormatWriter &writer, qint64 perFile,
                  const std::function<QString()> &nextFile, const std::function<void()> &fileDone,
                  bool fileUpFront, ExportResult &result, const ExportProgress &progress,
                  std::stop_token stop)
{
    // `open` tells whether a file has been begun and not yet finished; inFile counts the entries
    // in it.
    bool open = false;
    qint64 inFile = 0;
    auto startFile = [&] {
        writer.begin(nextFile());
        open = true;
        inFile = 0;
    };
    auto finishFile = [&] {
        // Cleared before finish(), which may throw. fileDone runs only after the file is complete,
        // because exportToFolder gives it its final name there.
        open = false;
        writer.finish();
        if (fileDone)
            fileDone();
    };
    try {
        // With fileUpFront an export without entries still gives a file with just its head and
        // tail. Otherwise the first entry starts the first file, and no entries means no file.
        if (fileUpFront)
            startFile();
        source([&](const StoredRecord &record) {
            // Checked once per record, so a stop takes effect between records. Throwing is how the
            // visit is left, as the visitor has no return value to end it.
            if (stop.stop_requested())
                throw Cancelled{};
            const int entries = writer.take(record);
            for (int i = 0; i < entries; ++i) {
                // A new file begins only when an entry is there to go into it. With perFile 2 and
                // five entries the files hold 2, 2 and 1; with four entries there is no empty
                // third file. The entries of one record may be divided between two files.
                if (!open || inFile == perFile) {
                    if (open)
                        finishFile();
                    startFile();
                }
                writer.writeEntry(i, ++inFile);
                ++result.entries;
            }
            // The record is counted after its entries are written, so one that fails is not
            // included. For 1000 records progress is reported at 512 here and at 1000 after the
            // loop.
            if (++result.records % kProgressEvery == 0 && progress)
                progress(result.records);
        });
        if (open)
            finishFile();
        // Read at the end because take() keeps counting until the last record.
        result.withoutCoordinates = writer.withoutCoordinates();
    } catch (const Cancelled &) {
        writer.abandon();
        result.withoutCoordinates = writer.withoutCoordinates();
        result.cancelled = true;
        return false;
    } catch (...) {
        // The writer lets go of its file before the caller's handler deletes it.
        writer.abandon();
        throw;
    }
    if (progress)
        progress(result.records);
    return true;
}

void removeFiles(const QStringList &files)
{
    for (const QString &file : files)
        QFile::remove(file);
}

// A file to write into beside `target`, under a hidden temporary name.
QString temporaryFileBeside(const QString &target)
{
    const std::unique_ptr<QTemporaryFile> temp = newFileBeside(target);
    if (!temp->isOpen())
        throw ExportError(QCoreApplication::translate("ExportWriters", "无法创建文件 %1：%2")
                              .arg(target, temp->errorString()));
    // The file must outlive the QTemporaryFile object: only its name is handed on, and the writer
    // opens it again by that name. From here on the caller has to move or remove it.
    temp->setAutoRemove(false);
    temp->close();
    return temp->fileName();
}

// Gives the complete file at `from` its final name; false when that name is taken (nothing is
// overwritten then, and `from` stays).
bool moveIntoFreeName(const QString &from, const QString &to)
{
    // link() takes the name in the file system's encoding, as QFile would use it.
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // A hard link fails on a taken name, so two exports can never overwrite each other.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return true;
    }
    // Only a taken name ends the attempt here. Any other error, such as links not being supported,
    // goes on to the rename.
    if (errno == EEXIST)
        return false;
    // A file system without hard links: a plain rename onto a name that is still free.
    return !QFileInfo::exists(to) && QFile::rename(from, to);
}

} // namespace

QByteArray csvField(const QString &value)
{
    QByteArray bytes = value.toUtf8();
    // The apostrophe goes in before quoting, so it ends up inside the quotes: =A1,2 becomes
    // "'=A1,2" with the quotes as part of the field.
    if (startsLikeFormula(bytes))
        bytes.prepend('\'');
    const bool quote =
        bytes.contains(',') || bytes.contains('"') || bytes.contains('\r') || bytes.contains('\n');
    if (!quote)
        return bytes;
    // Quotes inside the field are doubled: a"b is written as "a""b".
    return '"' + bytes.replace('"', "\"\"") + '"';
}

std::optional<ExportFormat> exportFormatForFile(const QString &path)
{
    // suffix() is what follows the last dot, so "list.old.CSV" gives csv. A name without a dot has
    // an empty suffix and no format.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("xlsx"))
        return ExportFormat::Excel;
    if (suffix == QLatin1String("csv"))
        return ExportFormat::Csv;
    if (suffix == QLatin1String("vcf"))
        return ExportFormat::VCard;
    if (suffix == QLatin1String("txt"))
        return ExportFormat::PhoneText;
    if (suffix == QLatin1String("geojson"))
        return ExportFormat::GeoJson;
    if (suffix == QLatin1String("kml"))
        return ExportFormat::Kml;
    return std::nullopt;
}

QString exportFileExtension(ExportFormat format)
{
    // Each extension here is read back by exportFormatForFile as the same format; a new format
    // needs an entry in both.
    switch (format) {
    case ExportFormat::Excel: return QStringLiteral("xlsx");
    case ExportFormat::Csv: return QStringLiteral("csv");
    case ExportFormat::VCard: return QStringLiteral("vcf");
    case ExportFormat::PhoneText: return QStringLiteral("txt");
    case ExportFormat::GeoJson: return QStringLiteral("geojson");
    case ExportFormat::Kml: return QStringLiteral("kml");
    }
    return {};
}

std::optional<qint64> parseRecordsPerFile(const QString &text)
{
    const QString trimmed = text.trimmed();
    // An empty field means that the default applies; it is not an error.
    if (trimmed.isEmpty())
        return kDefaultRecordsPerFile;
    // toLongLong would accept a sign, so the characters are checked first: " 500 " gives 500, "+5"
    // and "5.0" give nothing.
    for (QChar ch : trimmed)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    // Digits alone can still be too large for 64 bits, which clears ok; 0 is refused because no
    // file could hold an entry.
    if (!ok || value <= 0)
        return std::nullopt;
    return value;
}

bool exportShowsLocationColumns()
{
    return !currentEdition().hidesLocation;
}

QStringList exportColumnCaptions(bool locationColumns, bool wgs84Columns)
{
    QStringList captions{QStringLiteral("编号"),   QStringLiteral("标题名称"),
                         QStringLiteral("手机"),   QStringLiteral("座机"),
                         QStringLiteral("地址"),   QStringLiteral("城市"),
                         QStringLiteral("关键字"), QStringLiteral("数据源")};
    // The order has to match columnTexts, where the location pair also precedes the WGS-84 pair.
    if (locationColumns)
        captions << QStringLiteral("坐标") << QStringLiteral("来源网址");
    if (wgs84Columns)
        captions << QStringLiteral("经度(WGS-84)") << QStringLiteral("纬度(WGS-84)");
    return captions;
}

RecordSource storedRecords(RecordWriter &store)
{
    // The store is captured by reference and must outlive the returned source.
    return [&store](const RecordVisitor &visit) { store.forEachStored(visit); };
}

RecordSource storedRecords(StoreSnapshot &snapshot)
{
    return [&snapshot](const RecordVisitor &visit) { snapshot.forEachRecord(visit); };
}

QString exportFileBaseName(const QDateTime &startedAt)
{
    return QStringLiteral("torvane_") + startedAt.toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

ExportResult exportToFile(const RecordSource &source, const ExportOptions &options,
                          const QString &path, bool replaceExisting, const ExportProgress &progress,
                          std::stop_token stop)
{
    checkOptions(options);
    const QFileInfo target(path);
    if (target.isDir())
        throw ExportError(
            QCoreApplication::translate("ExportWriters", "%1 是一个文件夹").arg(path));
    if (target.exists() && !replaceExisting)
        throw ExportError(QCoreApplication::translate("ExportWriters", "文件已存在：%1").arg(path));
    const QDir folder = target.absoluteDir();
    if (!folder.exists())
        throw ExportError(
            QCoreApplication::translate("ExportWriters", "文件夹不存在：%1").arg(folder.path()));

    // The records go to a temporary file in the target's own folder. An existing file thus stays
    // as it is until the new one is complete, and the final step is a rename within one file
    // system.
    const QString tempPath = temporaryFileBeside(target.absoluteFilePath());

    ExportResult result;
    const auto writer = makeWriter(options);
    const bool excel = options.format == ExportFormat::Excel;
    bool handedOut = false;
    auto nextFile = [&]() -> QString {
        // A second request comes only when an entry no longer fits: an Excel file ends at
        // kMaxExcelRows, the other formats have no practical limit. One path cannot hold two
        // files, so the whole export fails instead of losing the rest.
        if (handedOut)
            throw ExportError(
                QCoreApplication::translate("ExportWriters", "一个Excel文件最多容纳 %1 条数据")
                    .arg(kMaxExcelRows));
        handedOut = true;
        return tempPath;
    };
    try {
        if (!writeRecords(source, *writer,
                          excel ? kMaxExcelRows : std::numeric_limits<qint64>::max(), nextFile, {},
                          true, result, progress, stop)) {
            // After a stop the result has `cancelled` set and no files; the target was not
            // touched.
            QFile::remove(tempPath);
            return result;
        }
        if (replaceExisting) {
            std::error_code error;
            // std::filesystem::rename replaces an existing file in one step, whereas QFile::rename
            // refuses a taken name.
            std::filesystem::rename(QFile::encodeName(tempPath).toStdString(),
                                    QFile::encodeName(target.absoluteFilePath()).toStdString(),
                                    error);
            if (error)
                throw ExportError(
                    QCoreApplication::translate("ExportWriters", "无法写入文件 %1：%2")
                        .arg(path, QString::fromStdString(error.message())));
        } else if (!moveIntoFreeName(tempPath, target.absoluteFilePath())) {
            throw ExportError(
                QCoreApplication::translate("ExportWriters", "文件已存在：%1").arg(path));
        }
    } catch (...) {
        QFile::remove(tempPath);
        throw;
    }
    result.files = QStringList{target.absoluteFilePath()};
    return result;
}

ExportResult exportToFolder(const RecordSource &source, const ExportOptions &options,
                            const QString &folder, const QDateTime &startedAt,
                            const ExportProgress &progress, std::stop_token stop)
{
    checkOptions(options);
    // With 0 the loop would compare inFile == perFile before the first entry of each file and
    // finish files with nothing in them.
    if (options.recordsPerFile <= 0)
        throw ExportError(
            QCoreApplication::translate("ExportWriters", "每个文件的数据条数必须是大于0的整数"));
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        throw ExportError(
            QCoreApplication::translate("ExportWriters", "文件夹不存在：%1").arg(folder));

    const QString base = exportFileBaseName(startedAt);
    const QString extension = exportFileExtension(options.format);
    ExportResult result;
    // Keeps counting across the files of this export, so each search goes on after the last number
    // used.
    int number = 0;
    // Each file is written under a temporary name and takes the next free final name only when
    // it is complete: a failed, cancelled or killed export leaves no part file under a final
    // name, and a name that is taken is never touched.
    QString writing;
    auto nextFile = [&]() -> QString {
        writing =
            temporaryFileBeside(dir.absoluteFilePath(QStringLiteral("%1.%2").arg(base, extension)));
        return writing;
    };
    auto fileDone = [&] {
        while (number < kMaxRunningNumber) {
            const QString path = dir.absoluteFilePath(
                QStringLiteral("%1_%2.%3").arg(base).arg(++number).arg(extension));
            // If _1 is taken by an earlier export, the loop goes on and the first file becomes _2.
            if (moveIntoFreeName(writing, path)) {
                result.files.append(path);
                // An empty `writing` tells discard that no unfinished file is left.
                writing.clear();
                return;
            }
            // The move failed although the name is free, so other numbers would fail as well; the
            // loop would otherwise run through all of them.
            if (!QFileInfo::exists(path))
                throw ExportError(
                    QCoreApplication::translate("ExportWriters", "无法写入文件 %1").arg(path));
        }
        throw ExportError(
            QCoreApplication::translate("ExportWriters", "无法在 %1 中找到可用的文件名")
                .arg(folder));
    };

    const auto writer = makeWriter(options);
    // A larger number asked for is cut to what one sheet holds, so Excel exports are split there
    // and do not fail.
    const qint64 perFile = options.format == ExportFormat::Excel
                               ? std::min(options.recordsPerFile, kMaxExcelRows)
                               : options.recordsPerFile;
    // Undoes the whole export: the file in progress and the parts that already have their final
    // names. Only names this export gave itself are in result.files, so files of other exports
    // stay.
    const auto discard = [&] {
        if (!writing.isEmpty())
            QFile::remove(writing);
        removeFiles(result.files);
        result.files.clear();
    };
    try {
        // fileUpFront is false here, so a source without entries leaves the folder as it was and
        // returns an empty file list.
        if (!writeRecords(source, *writer, perFile, nextFile, fileDone, false, result, progress,
                          stop))
            discard();
    } catch (...) {
        discard();
        throw;
    }
    return result;
}

} // namespace torvane
