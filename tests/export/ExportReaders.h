// Readers for the exported files, written independently of the writers: the .xlsx package
// (zip + XML), RFC 4180 CSV, vCard with unfolding and unescaping, and plain text lines.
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

} // namespace torvane::test
