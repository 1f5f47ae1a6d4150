// Export of the stored records to files: Excel workbooks (.xlsx), CSV text, vCard contacts,
// plain lists of mobile numbers, and maps (GeoJSON and KML). No widgets: the export dialog and
// the command line share this.
//
// Every file holds the same columns in the same order:
//   编号, 标题名称, 手机, 座机, 地址, 城市, 关键字, 数据源[, 坐标, 来源网址]
//   [, 经度(WGS-84), 纬度(WGS-84)] (merged rows: one business a row)
// 编号 is the running number of the record within its file (1..n); 坐标 is "x,y" when both
// coordinates are known. The last two columns are left out when ExportOptions::locationColumns
// is false (the editions that hide them in the grid: see exportShowsLocationColumns()).
//
// Formats:
//   Excel      one worksheet, bold frozen header row, phone columns stored as text. Written in
//              the streaming mode of libxlsxwriter, so memory does not grow with the rows.
//   Csv        UTF-8 with a byte-order mark, CRLF line ends, fields quoted as RFC 4180 says.
//              A field that would start a formula in a spreadsheet (= + - @, tab, CR) gets a
//              leading apostrophe.
//   VCard      vCard 3.0, one card per record: FN, N and ORG from the title, TEL;TYPE=CELL for
//              every mobile number, TEL;TYPE=WORK for every other phone number, ADR (address as
//              street, city as locality), NOTE (city, keyword, source, one a line). Values
//              escaped as RFC 6350 says (backslash, comma, semicolon, line breaks), CRLF line
//              ends, lines folded at 75 octets (never inside a UTF-8 sequence).
//   PhoneText  UTF-8, one mobile number a line (CRLF), each number once in the whole export.
//              Here an entry is a number: a split file holds recordsPerFile numbers.
//   GeoJson    RFC 7946, UTF-8: one FeatureCollection, a Feature a record with a Point geometry
//              [longitude, latitude] and every column as a property under its caption (编号 a
//              number, the others strings, escaped as JSON strings).
//   Kml        KML 2.2, UTF-8: one Document with one Folder "Torvane" (the layer a reader
//              shows), a Placemark a record: name 标题名称 (XML-escaped), Point coordinates
//              "longitude,latitude", and a description that lists the other columns with text,
//              one "caption：text" a line. A description is HTML to a map viewer: the texts are
//              HTML-escaped, the lines joined by <br>, all of it in CDATA. Characters XML cannot
//              hold (control characters but tab and line ends) are dropped.
// GeoJSON and KML give WGS-84 degrees with 6 decimals. A stored record's x and y are in its
// source's datum and order, found by its 数据源 through ExportOptions::sources and converted as
// merge/Datum.h does; merged rows carry WGS-84 already. A record without a usable place is left
// out of these two formats and counted (ExportResult::withoutCoordinates).
//
// Memory stays bounded: records are streamed one at a time; only the set of mobile numbers
// already written is kept for PhoneText.
#pragma once

#include "common/Error.h"
#include "merge/Datum.h"
#include "store/RecordWriter.h"
#include "store/StoreSnapshot.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>

namespace torvane {

enum class ExportFormat { Excel, Csv, VCard, PhoneText, GeoJson, Kml };

// One CSV field as UTF-8: quoted as RFC 4180 says when it must be, and with a leading
// apostrophe when a spreadsheet would take the text for a formula.
QByteArray csvField(const QString &value);

// The format an output file asks for by its extension: .xlsx, .csv, .vcf, .txt, .geojson or
// .kml (any case).
std::optional<ExportFormat> exportFormatForFile(const QString &path);
// The extension written for a format, without the dot ("xlsx", "csv", "vcf", "txt", "geojson",
// "kml").
QString exportFileExtension(ExportFormat format);

// The records per file when the user leaves the field empty.
inline constexpr qint64 kDefaultRecordsPerFile = 30000;
// The most data rows one Excel worksheet can take (the header row takes the first of 1,048,576).
inline constexpr qint64 kMaxExcelRows = 1048575;

// Reads the records-per-file text: the trimmed text as a whole number above 0; an empty text
// means kDefaultRecordsPerFile. Nothing for any other text ("abc", "0", "-5", "1.5").
std::optional<qint64> parseRecordsPerFile(const QString &text);

// True unless this build is an edition that hides 坐标 and 来源网址 in the grid.
bool exportShowsLocationColumns();

// The header captions of the exported columns.
QStringList exportColumnCaptions(bool locationColumns, bool wgs84Columns = false);

struct ExportOptions {
    ExportFormat format = ExportFormat::Excel;
    // Entries per file for exportToFolder (records; mobile numbers for PhoneText). Must be > 0.
    // Excel files are split after kMaxExcelRows at the latest.
    qint64 recordsPerFile = kDefaultRecordsPerFile;
    // Put before every title; empty for none.
    QString titlePrefix;
    // Whether the 坐标 and 来源网址 columns are written (Excel and CSV).
    bool locationColumns = true;
    // Merged rows: two columns 经度(WGS-84) and 纬度(WGS-84) follow, taken from the record's
    // x and y (Excel and CSV; a vCard gets its GEO; GeoJSON and KML place the row there).
    bool wgs84Columns = false;
    // How each source gives its coordinates, by the label in 数据源 (the session's
    // coordinatesOfSources()): GeoJSON and KML place the stored records by it. Merged rows
    // need none. A GeoJSON or KML export of stored records without it is an ExportError.
    CoordinatesOfSource sources = {};
};

// What an export wrote.
struct ExportResult {
    QStringList files;      // the files written, in order (absolute paths)
    qint64 records = 0;     // the records read from the source
    qint64 entries = 0;     // rows, cards or (PhoneText) mobile numbers written
    bool cancelled = false; // stopped by the stop token; then no file is left behind
    // GeoJSON and KML: the records left out because they give no usable place.
    qint64 withoutCoordinates = 0;
    // The records the export took into its files: those read, less those left out.
    qint64 recordsWritten() const { return records - withoutCoordinates; }
};

// Raised when a file cannot be created or written, or the options are unusable. what() is
// UTF-8 text fit to show to the user. Files the failed export created are removed.
class ExportError : public Error {
public:
    using Error::Error;
};

// A source of records: calls the visitor once for every record, in order.
using RecordVisitor = std::function<void(const StoredRecord &)>;
using RecordSource = std::function<void(const RecordVisitor &)>;

// Every record of the store's record table, in the order the records were accepted. The
// writer (or the snapshot) must outlive the source. A snapshot gives the records as they were
// when it was made, however long the export takes and whatever a run writes meanwhile.
RecordSource storedRecords(RecordWriter &store);
RecordSource storedRecords(StoreSnapshot &snapshot);

// Receives the number of records read so far: every few hundred records and once at the end.
// Called on the thread that runs the export.
using ExportProgress = std::function<void(qint64 recordsRead)>;

// Writes every record of the source into the one file `path` (recordsPerFile is not used; an
// empty source still gives a file, with the header row where the format has one). The file
// is written beside the target under a temporary name and moved into place when complete.
// An existing file at `path` is replaced only when replaceExisting is true; otherwise that is
// an ExportError. Excel: more than kMaxExcelRows records are an ExportError.
ExportResult exportToFile(const RecordSource &source, const ExportOptions &options,
                          const QString &path, bool replaceExisting = false,
                          const ExportProgress &progress = {}, std::stop_token stop = {});

// Writes the records into the existing folder, starting a new file after every
// options.recordsPerFile entries. The files are named
//   exportFileBaseName(startedAt) + "_" + running number + "." + extension,
// e.g. torvane_20261213_101500_1.xlsx, numbered from 1; a name that is already taken is
// skipped (the next number is used), so no existing file is ever overwritten. No records, no
// files. On an error or a cancel every file of this export is removed again.
ExportResult exportToFolder(const RecordSource &source, const ExportOptions &options,
                            const QString &folder,
                            const QDateTime &startedAt = QDateTime::currentDateTime(),
                            const ExportProgress &progress = {}, std::stop_token stop = {});

// "torvane_" + local time as yyyyMMdd_HHmmss.
QString exportFileBaseName(const QDateTime &startedAt);

} // namespace torvane
