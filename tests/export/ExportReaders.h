// Readers for the exported files, written independently of the writers: the .xlsx package
// (zip + XML), RFC 4180 CSV, vCard with unfolding and unescaping, plain text lines, and the map
// formats (GeoJSON, KML) as GDAL's ogrinfo reads them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>

namespace torvane::test {

// One entry of a zip file; fails the test and gives nothing when it is missing.
QByteArray zipEntry(const QString &zipPath, const char *entryName);

// A worksheet cell: its text (inline string, shared string or number), its type attribute and
// its style index.
struct SheetCell {
    QString text;
    QString type;
    int style = 0;
};
struct Worksheet {
    QList<QList<SheetCell>> rows; // by row, then column; gaps are empty cells
    QString frozenPane;           // the topLeftCell of a frozen pane, else empty
    int widthColumns = 0;         // how many columns have a width set
    QStringList texts(int row) const;
};
Worksheet readWorksheet(const QString &xlsxPath);

// A cell format of xl/styles.xml: whether its font is bold and its number format.
struct CellFormat {
    bool bold = false;
    int numFmtId = 0;
};
QList<CellFormat> readCellFormats(const QString &xlsxPath);

// RFC 4180: fields separated by commas, records ended by CRLF, quoted fields with doubled
// quotes. Fails the test on a malformed text.
QList<QStringList> parseCsv(const QByteArray &utf8);

// A vCard property after unfolding: name, parameters ("TYPE=CELL") and the raw value.
struct VCardProperty {
    QString name;
    QStringList params;
    QByteArray raw;
    // The value split at unescaped ';' and unescaped.
    QStringList components() const;
    // The whole value unescaped.
    QString text() const;
};
using VCard = QList<VCardProperty>;
// Parses the cards; fails the test when a physical line is longer than 75 octets, is not
// valid UTF-8 on its own, or does not end with CRLF.
QList<VCard> parseVCards(const QByteArray &bytes);
// The properties of a card with the given name (and parameter, when given).
QList<VCardProperty> properties(const VCard &card, const QString &name,
                                const QString &param = QString());

// The lines of a UTF-8 text file with CRLF line ends.
QStringList readCrlfLines(const QByteArray &bytes);

// A feature as ogrinfo lists it: its fields by name and its point (longitude, latitude).
struct MapFeature {
    std::map<QString, QString> fields;
    bool hasPoint = false;
    double lng = 0;
    double lat = 0;
    // The field of that name, whatever its case (GDAL's KML drivers spell "description" both
    // ways); empty when there is none.
    QString field(const QString &name) const;
};
// The one layer of a GeoJSON or KML file, as `ogrinfo -ro -al` prints it: the driver that read
// it, the feature count its summary gives, its field names and its features. Fails the test,
// saying how to install it, when ogrinfo (Debian package gdal-bin) is missing, and when it
// cannot read the file.
struct MapLayer {
    QString driver;
    qint64 featureCount = -1;
    QStringList fieldNames;
    QList<MapFeature> features;
};
MapLayer readMapLayer(const QString &path);

// The fields of a KML description written as HTML lines "caption：text" joined by <br>, the
// texts unescaped. A line that starts with none of the captions continues the text before it
// (a line break in the text).
std::map<QString, QString> descriptionFields(const QString &html, const QStringList &captions);

} // namespace torvane::test
