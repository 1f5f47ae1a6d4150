// Readers for the exported files.
#include "ExportReaders.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <zip.h>

namespace torvane::test {

// Reads exported files back into plain structures that tests can compare with what was written.
// The spreadsheet readers take single entries out of the zip package through zipEntry and walk
// them with a streaming XML parser, while the CSV and vCard parsers split raw bytes and decode the
// values to text last. Format violations become non-fatal test failures, so a reader still returns
// what it gathered, possibly nothing, and callers check sizes before indexing. Style indexes found
// by readWorksheet point into the list that readCellFormats returns.
QByteArray zipEntry(const QString &zipPath, const char *entryName)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &error);
    if (!archive) {
        ADD_FAILURE() << "not a zip file: " << zipPath.toStdString();
        return {};
    }
    QByteArray bytes;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive, entryName, 0, &stat) == 0) {
        if (zip_file_t *file = zip_fopen(archive, entryName, 0)) {
            // The size from zip_stat is the uncompressed one, so a single read is expected to fill
            // the buffer; a short read or the error value -1 fails the comparison below.
            bytes.resize(qsizetype(stat.size));
            const zip_int64_t read = zip_fread(file, bytes.data(), stat.size);
            EXPECT_EQ(read, zip_int64_t(stat.size));
            zip_fclose(file);
        }
    } else {
        ADD_FAILURE() << "no entry " << entryName << " in " << zipPath.toStdString();
    }
    zip_discard(archive);
    return bytes;
}

namespace {

// Reads the leading capitals as a base-26 number with digits from A=1 to Z=26, then makes it
// zero-based. AB12 goes 1, then 1*26+2=28, stops at the digit and gives 27.
int columnOf(QStringView ref)
{
    int column = 0;
    for (QChar ch : ref) {
        if (ch < QLatin1Char('A') || ch > QLatin1Char('Z'))
            break;
        column = column * 26 + (ch.unicode() - 'A' + 1);
    }
    return column - 1;
}

// Zero-based as well: skips the column letters and parses the rest, so AB12 gives 11.
int rowOf(QStringView ref)
{
    qsizetype i = 0;
    while (i < ref.size() && ref[i] >= QLatin1Char('A') && ref[i] <= QLatin1Char('Z'))
        ++i;
    return ref.mid(i).toInt() - 1;
}

QStringList sharedStrings(const QString &xlsxPath)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(xlsxPath).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return {};
    // Presence is checked first because zipEntry records a test failure for a missing entry, and a
    // workbook that writes its strings inline may have no such table.
    const bool present = zip_name_locate(archive, "xl/sharedStrings.xml", 0) >= 0;
    zip_discard(archive);
    if (!present)
        return {};
    QStringList strings;
    QXmlStreamReader xml(zipEntry(xlsxPath, "xl/sharedStrings.xml"));
    while (!xml.atEnd()) {
        xml.readNext();
        // An si element can hold several formatted runs; including the child elements joins them
        // into one string, so list positions keep matching the indexes stored in the cells.
        if (xml.isStartElement() && xml.name() == QLatin1String("si"))
            strings.append(xml.readElementText(QXmlStreamReader::IncludeChildElements));
    }
    return strings;
}

} // namespace

// A row past the end gives an empty list instead of an out-of-range access.
QStringList Worksheet::texts(int row) const
{
    QStringList out;
    if (row < rows.size())
        for (const SheetCell &cell : rows[row])
            out.append(cell.text);
    return out;
}

// Makes one pass over the first sheet, with the shared strings loaded beforehand so that each cell
// can be resolved as it is met. Cells are placed by their reference, not by their order in the
// XML.
Worksheet readWorksheet(const QString &xlsxPath)
{
    const QStringList shared = sharedStrings(xlsxPath);
    Worksheet sheet;
    QXmlStreamReader xml(zipEntry(xlsxPath, "xl/worksheets/sheet1.xml"));
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("pane") &&
            xml.attributes().value(QLatin1String("state")) == QLatin1String("frozen")) {
            sheet.frozenPane = xml.attributes().value(QLatin1String("topLeftCell")).toString();
        } else if (xml.name() == QLatin1String("col")) {
            // One col element can cover a range: min=1 and max=10 count as 10 columns.
            if (xml.attributes().hasAttribute(QLatin1String("width")))
                sheet.widthColumns += xml.attributes().value(QLatin1String("max")).toInt() -
                                      xml.attributes().value(QLatin1String("min")).toInt() + 1;
        } else if (xml.name() == QLatin1String("c")) {
            const auto attributes = xml.attributes();
            const QStringView ref = attributes.value(QLatin1String("r"));
            SheetCell cell;
            cell.type = attributes.value(QLatin1String("t")).toString();
            cell.style = attributes.value(QLatin1String("s")).toInt();
            QString value;
            // Consumes the children up to the end of this cell. Other children, such as a formula,
            // are skipped whole so that their text does not end up in the value.
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("v"))
                    value = xml.readElementText();
                else if (xml.name() == QLatin1String("is"))
                    value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                else
                    xml.skipCurrentElement();
            }
            // For type "s" the value is an index into the shared table, and an index outside it
            // gives an empty text. Other types carry their text directly.
            cell.text = cell.type == QLatin1String("s") ? shared.value(value.toInt()) : value;
            const int row = rowOf(ref);
            const int column = columnOf(ref);
            // The XML may leave out empty rows and cells, so the grid is padded up to the target.
            // C2 is row 1, column 2: it needs at least two rows and three cells in the second.
            while (sheet.rows.size() <= row)
                sheet.rows.append(QList<SheetCell>());
            while (sheet.rows[row].size() <= column)
                sheet.rows[row].append(SheetCell());
            sheet.rows[row][column] = cell;
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return sheet;
}

// Result positions are the style indexes that cells refer to. The fonts section comes before
// cellXfs in the style sheet, so the bold flags are known by the time a format looks up its
// fontId.
QList<CellFormat> readCellFormats(const QString &xlsxPath)
{
    QList<bool> boldFonts;
    QList<CellFormat> formats;
    QXmlStreamReader xml(zipEntry(xlsxPath, "xl/styles.xml"));
    QString section;
    while (!xml.atEnd()) {
        xml.readNext();
        // Leaving the section matters because font and xf elements also occur elsewhere in a style
        // sheet, for example under dxfs and cellStyleXfs, and counting those would shift the
        // indexes.
        if (xml.isEndElement() &&
            (xml.name() == QLatin1String("fonts") || xml.name() == QLatin1String("cellXfs")))
            section.clear();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("fonts") || xml.name() == QLatin1String("cellXfs")) {
            section = xml.name().toString();
        } else if (section == QLatin1String("fonts") && xml.name() == QLatin1String("font")) {
            // Each font starts as not bold, and a b child met later flips the latest entry.
            boldFonts.append(false);
        } else if (section == QLatin1String("fonts") && xml.name() == QLatin1String("b")) {
            boldFonts.last() = true;
        } else if (section == QLatin1String("cellXfs") && xml.name() == QLatin1String("xf")) {
            CellFormat format;
            format.bold = boldFonts.value(xml.attributes().value(QLatin1String("fontId")).toInt());
            format.numFmtId = xml.attributes().value(QLatin1String("numFmtId")).toInt();
            formats.append(format);
        }
    }
    return formats;
}

// Scans bytes instead of characters, since the delimiters are ASCII and never occur inside a
// multi-byte UTF-8 sequence. Each turn of the outer loop reads one field and then the separator
// behind it.
QList<QStringList> parseCsv(const QByteArray &utf8)
{
    QList<QStringList> records;
    QStringList record;
    QByteArray field;
    qsizetype i = 0;
    const qsizetype n = utf8.size();
    while (i < n) {
        if (utf8[i] == '"') {
            ++i;
            for (;;) {
                if (i >= n) {
                    ADD_FAILURE() << "unterminated quoted field";
                    return records;
                }
                if (utf8[i] == '"') {
                    // A doubled quote stands for one literal quote and the field goes on; a single
                    // one closes it. The bytes "a""b" give a"b.
                    if (i + 1 < n && utf8[i + 1] == '"') {
                        field.append('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field.append(utf8[i++]);
            }
        } else {
            while (i < n && utf8[i] != ',' && utf8[i] != '\r' && utf8[i] != '\n') {
                if (utf8[i] == '"') {
                    ADD_FAILURE() << "quote inside an unquoted field";
                    return records;
                }
                field.append(utf8[i++]);
            }
        }
        record.append(QString::fromUtf8(field));
        field.clear();
        if (i < n && utf8[i] == ',') {
            ++i;
            continue;
        }
        // Only CRLF ends a record. A lone CR or LF, or text after a closing quote, falls into the
        // failure branch with its offset.
        if (i + 1 < n && utf8[i] == '\r' && utf8[i + 1] == '\n') {
            i += 2;
        } else if (i < n) {
            ADD_FAILURE() << "record not ended by CRLF at offset " << i;
            return records;
        } else {
            ADD_FAILURE() << "last record not ended by CRLF";
        }
        records.append(record);
        record.clear();
    }
    return records;
}

namespace {

// Turns \n and \N into a line break and any other escaped byte into itself. A backslash at the
// very end has nothing to escape and is kept.
QString unescapeVCard(const QByteArray &raw)
{
    QByteArray out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out.append(raw[i]);
            continue;
        }
        const char next = raw[++i];
        out.append(next == 'n' || next == 'N' ? '\n' : next);
    }
    return QString::fromUtf8(out);
}

} // namespace

QStringList VCardProperty::components() const
{
    QStringList parts;
    QByteArray part;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // Escape pairs are copied unchanged so that an escaped semicolon does not split;
        // unescaping first would make it look like a separator. The raw value a\;b;c gives "a;b"
        // and "c".
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            part.append(raw[i]);
            part.append(raw[++i]);
        } else if (raw[i] == ';') {
            parts.append(unescapeVCard(part));
            part.clear();
        } else {
            part.append(raw[i]);
        }
    }
    parts.append(unescapeVCard(part));
    return parts;
}

QString VCardProperty::text() const
{
    return unescapeVCard(raw);
}

QList<VCard> parseVCards(const QByteArray &bytes)
{
    // Physical lines first: each ends with CRLF, is at most 75 octets and valid UTF-8.
    QList<QByteArray> logical;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const qsizetype end = bytes.indexOf("\r\n", pos);
        if (end < 0) {
            ADD_FAILURE() << "line without CRLF at offset " << pos;
            break;
        }
        const QByteArray line = bytes.mid(pos, end - pos);
        pos = end + 2;
        EXPECT_LE(line.size(), 75) << line.toStdString();
        EXPECT_FALSE(line.contains('\n') || line.contains('\r')) << line.toStdString();
        // A fresh decoder per line carries no bytes over, so a sequence cut by a fold shows as an
        // error on the continuation line. Assigning to a QString runs the conversion that hasError
        // reports on.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString decoded = decoder.decode(line);
        EXPECT_FALSE(decoder.hasError()) << "fold inside a UTF-8 sequence: " << line.toStdString();
        // Unfolding drops exactly one leading blank; further blanks belong to the value.
        if (!line.isEmpty() && (line[0] == ' ' || line[0] == '\t')) {
            if (logical.isEmpty())
                ADD_FAILURE() << "continuation without a line";
            else
                logical.last().append(line.mid(1));
        } else {
            logical.append(line);
        }
    }

    QList<VCard> cards;
    bool inCard = false;
    for (const QByteArray &line : logical) {
        // The first colon ends the name and parameters, and later ones stay in the value.
        // TEL;TYPE=CELL:138 gives the name TEL, the parameter TYPE=CELL and the raw value 138.
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) {
            ADD_FAILURE() << "line without a colon: " << line.toStdString();
            continue;
        }
        VCardProperty property;
        const QStringList head = QString::fromUtf8(line.left(colon)).split(QLatin1Char(';'));
        property.name = head.first().toUpper();
        property.params = head.mid(1);
        property.raw = line.mid(colon + 1);
        if (property.name == QLatin1String("BEGIN")) {
            EXPECT_FALSE(inCard);
            inCard = true;
            cards.append(VCard());
        } else if (property.name == QLatin1String("END")) {
            EXPECT_TRUE(inCard);
            inCard = false;
        } else if (inCard) {
            cards.last().append(property);
        } else {
            ADD_FAILURE() << "property outside a card: " << line.toStdString();
        }
    }
    EXPECT_FALSE(inCard) << "card not ended";
    return cards;
}

// The parameter has to equal a whole entry such as TYPE=CELL, and matches keep their order in the
// card.
QList<VCardProperty> properties(const VCard &card, const QString &name, const QString &param)
{
    QList<VCardProperty> found;
    for (const VCardProperty &property : card)
        if (property.name == name && (param.isEmpty() || property.params.contains(param)))
            found.append(property);
    return found;
}

QStringList readCrlfLines(const QByteArray &bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    // Splitting a text that ends with CRLF leaves one empty item behind the last line, which is
    // dropped here. An empty input ends up as no lines and is not a failure.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    else if (!bytes.isEmpty())
        ADD_FAILURE() << "last line not ended by CRLF";
    return lines;
}

QString MapFeature::field(const QString &name) const
{
    for (const auto &[key, value] : fields)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

namespace {

// ogrinfo's text: the summary of the layer, then each feature as
//   OGRFeature(layer):id
//     name (Type) = value      (a value may run on over several lines)
//     POINT (lng lat)         (last: the blank line after it ends the feature)
MapLayer parseOgrinfo(const QString &text)
{
    static const QRegularExpression fieldDefinition(QStringLiteral(R"(^(.+): \w+ \(\d+\.\d+\)$)"));
    static const QRegularExpression point(QStringLiteral(R"(^  POINT \((\S+) (\S+)\)$)"));
    MapLayer layer;
    MapFeature *feature = nullptr;
    QString *value = nullptr; // the field value that a further line continues
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("OGRFeature("))) {
            layer.features.append(MapFeature());
            feature = &layer.features.last();
            value = nullptr;
            continue;
        }
        if (!feature) {
            if (line.startsWith(QLatin1String("Feature Count: ")))
                layer.featureCount = line.mid(15).toLongLong();
            else if (line.trimmed().startsWith(QLatin1String("using driver `")))
                layer.driver = line.trimmed().mid(14).section(QLatin1Char('\''), 0, 0);
            else if (const QRegularExpressionMatch m = fieldDefinition.match(line); m.hasMatch())
                layer.fieldNames.append(m.captured(1));
            continue;
        }
        if (const QRegularExpressionMatch m = point.match(line); m.hasMatch()) {
            feature->hasPoint = true;
            feature->lng = m.captured(1).toDouble();
            feature->lat = m.captured(2).toDouble();
            value = nullptr;
            continue;
        }
        bool started = false;
        for (const QString &name : std::as_const(layer.fieldNames)) {
            const QString head = QStringLiteral("  ") + name + QStringLiteral(" (");
            const qsizetype equals = line.indexOf(QLatin1String(") = "), head.size());
            if (line.startsWith(head) && equals > 0 &&
                !line.mid(head.size(), equals - head.size()).contains(QLatin1Char(' '))) {
                value = &(feature->fields[name] = line.mid(equals + 4));
                started = true;
                break;
            }
        }
        if (!started && value)
            *value += QLatin1Char('\n') + line;
    }
    return layer;
}

} // namespace

MapLayer readMapLayer(const QString &path)
{
    const QString ogrinfo = QStandardPaths::findExecutable(QStringLiteral("ogrinfo"));
    if (ogrinfo.isEmpty()) {
        ADD_FAILURE() << "ogrinfo is missing: the GeoJSON and KML files are read back with "
                         "GDAL's ogrinfo; install the Debian package gdal-bin (scripts/setup.sh "
                         "does)";
        return {};
    }
    QProcess process;
    process.start(ogrinfo, {QStringLiteral("-ro"), QStringLiteral("-al"), path});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << "ogrinfo could not read " << path.toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return {};
    }
    return parseOgrinfo(QString::fromUtf8(process.readAllStandardOutput()));
}

std::map<QString, QString> descriptionFields(const QString &html, const QStringList &captions)
{
    const auto unescaped = [](QString text) {
        text.replace(QLatin1String("&lt;"), QLatin1String("<"));
        text.replace(QLatin1String("&gt;"), QLatin1String(">"));
        text.replace(QLatin1String("&quot;"), QLatin1String("\""));
        text.replace(QLatin1String("&#39;"), QLatin1String("'"));
        text.replace(QLatin1String("&amp;"), QLatin1String("&"));
        return text;
    };
    std::map<QString, QString> fields;
    QString *last = nullptr;
    for (const QString &line : html.split(QStringLiteral("<br>"))) {
        bool started = false;
        for (const QString &caption : captions) {
            const QString head = caption + QStringLiteral("：");
            if (line.startsWith(head)) {
                last = &(fields[caption] = unescaped(line.mid(head.size())));
                started = true;
                break;
            }
        }
        if (started)
            continue;
        if (last)
            *last += QLatin1Char('\n') + unescaped(line);
        else
            ADD_FAILURE() << "description line without a caption: " << line.toStdString();
    }
    return fields;
}

} // namespace torvane::test
