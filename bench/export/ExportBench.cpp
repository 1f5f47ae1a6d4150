// Export: 200,000 records to each format, in files of 30,000 records (the default split), and
// to one file (the command line's way). Goal: under 2 s per 100,000 records, memory bounded.
// And a map: 100,000 records to one GeoJSON file, each placed from Baidu's BD-09 to WGS-84.
// Goal: under 1 s.
#include "BenchMain.h"

#include "export/ExportWriters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

using namespace torvane;

namespace {

// Times the export of one fixed set of generated records, in four formats, to a folder of split
// files and to a single file. The records are built once and shared; a small source function
// replays them to the writers for each export. Each iteration writes into a new temporary folder
// and checks the number of records exported. The format is picked by its index in a table, and the
// summary relies on that same order when it turns the results into time per 100,000 records and
// adds the process's memory use.
constexpr qint64 kRecords = 200000;

StoredRecord makeRecord(qint64 i)
{
    StoredRecord r;
    r.createTime = QStringLiteral("2026-12-13 10:00:00");
    // The quotes and the comma here make the CSV writer quote the field, and the semicolon in the
    // address is a character that vCard escapes.
    r.title = QStringLiteral("广州市天河区\"好运\"酒店, 第%1分店").arg(i);
    // Padding to eight digits gives numbers of eleven: record 42 gets "13900000042 13800000042",
    // two mobiles in one field.
    r.mobile = QStringLiteral("139%1 138%1").arg(i, 8, 10, QLatin1Char('0'));
    r.phone = QStringLiteral("020-%1").arg(i, 8, 10, QLatin1Char('0'));
    r.address = QStringLiteral("广东省广州市天河区天河路%1号;B座").arg(i % 1000);
    r.city = QStringLiteral("广州市");
    r.keyword = QStringLiteral("酒店");
    r.datasource = QStringLiteral("百度");
    r.x = QStringLiteral("113.3%1").arg(i % 100);
    r.y = QStringLiteral("23.1%1").arg(i % 100);
    r.url = QStringLiteral("https://map.example.invalid/poi/%1").arg(i);
    return r;
}

// The records are made once, outside the timing; the source only hands them out.
const QList<StoredRecord> &records()
{
    // A function-local static is built on the first call only; later calls return the same list.
    static const QList<StoredRecord> all = [] {
        QList<StoredRecord> list;
        list.reserve(kRecords);
        for (qint64 i = 0; i < kRecords; ++i)
            list.append(makeRecord(i));
        return list;
    }();
    return all;
}

RecordSource source(qint64 count = kRecords)
{
    return [count](const RecordVisitor &visit) {
        for (qint64 i = 0; i < count; ++i)
            visit(records()[i]);
    };
}

// The order is fixed by two users: the benchmark argument indexes this array, and summary's names
// array labels the same indexes.
const ExportFormat kFormats[] = {ExportFormat::Excel, ExportFormat::Csv, ExportFormat::VCard,
                                 ExportFormat::PhoneText};

void BM_ExportToFolder(benchmark::State &state)
{
    // Builds the shared list now, so that its cost does not fall into the first timed export.
    records();
    ExportOptions options;
    options.format = kFormats[state.range(0)];
    options.titlePrefix = QStringLiteral("【推荐】");
    for (auto _ : state) {
        state.PauseTiming();
        // Declared inside the loop, so each iteration starts with an empty folder.
        QTemporaryDir dir;
        state.ResumeTiming();
        const ExportResult result = exportToFolder(source(), options, dir.path());
        if (result.records != kRecords)
            state.SkipWithError("not every record was exported");
        // Adding up the file sizes is bookkeeping and stays off the clock.
        state.PauseTiming();
        qint64 bytes = 0;
        for (const QString &file : result.files)
            bytes += QFileInfo(file).size();
        // Decimal megabytes, 1,000,000 bytes each.
        state.counters["MB"] = double(bytes) / 1e6;
        state.counters["files"] = double(result.files.size());
        state.ResumeTiming();
    }
}
// Arguments 0 to 3 select the four entries of kFormats.
BENCHMARK(BM_ExportToFolder)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ExportToOneFile(benchmark::State &state)
{
    records();
    ExportOptions options;
    options.format = kFormats[state.range(0)];
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path =
            dir.filePath(QStringLiteral("all.") + exportFileExtension(options.format));
        state.ResumeTiming();
        // The whole export runs inside the condition, so this line is the timed work.
        if (exportToFile(source(), options, path).records != kRecords)
            state.SkipWithError("not every record was exported");
    }
}
BENCHMARK(BM_ExportToOneFile)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr qint64 kMapRecords = 100000;

void BM_GeoJsonToOneFile(benchmark::State &state)
{
    records();
    ExportOptions options;
    options.format = ExportFormat::GeoJson;
    // The records say 百度: each is converted from BD-09, the dearest datum.
    options.sources = [](const QString &) {
        return SourceCoordinates{CoordinateDatum::Bd09, false};
    };
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("all.geojson"));
        state.ResumeTiming();
        if (exportToFile(source(kMapRecords), options, path).recordsWritten() != kMapRecords)
            state.SkipWithError("not every record was placed");
        state.PauseTiming();
        state.counters["MB"] = double(QFileInfo(path).size()) / 1e6;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GeoJsonToOneFile)->Unit(benchmark::kMillisecond)->Iterations(3);

long statusKb(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The colon makes the match cover the whole key, so a longer key with the same beginning is
    // not taken.
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return 0;
}

void summary(const bench::Results &r)
{
    const char *names[] = {"Excel", "CSV", "vCard", "TXT"};
    auto at = [&](const std::string &name) {
        const auto it = r.find(name);
        return it == r.end() ? 0.0 : it->second;
    };
    std::printf("Export of %lld records (goal: under 2 s per 100,000 records in every format)\n",
                static_cast<long long>(kRecords));
    for (int f = 0; f < 4; ++f) {
        const double split = at("BM_ExportToFolder/" + std::to_string(f) + "/iterations:2");
        const double one = at("BM_ExportToOneFile/" + std::to_string(f) + "/iterations:1");
        std::printf("  %-6s files of 30,000: %6.0f ms (%5.0f ms per 100,000)   one file: %6.0f ms "
                    "(%5.0f ms per 100,000)%s\n",
                    names[f], split * 1e3, split * 1e3 * 100000 / double(kRecords), one * 1e3,
                    one * 1e3 * 100000 / double(kRecords),
                    split * 100000 / double(kRecords) < 2.0 && one * 100000 / double(kRecords) < 2.0
                        ? ""
                        : "  GOAL MISSED");
    }
    const double geoJson = at("BM_GeoJsonToOneFile/iterations:3");
    std::printf("GeoJSON of %lld records in one file, placed from BD-09 (goal: under 1 s): "
                "%6.0f ms%s\n",
                static_cast<long long>(kMapRecords), geoJson * 1e3,
                geoJson < 1.0 ? "" : "  GOAL MISSED");
    // The records themselves take part of this; the writers stream and add little.
    std::printf("Peak resident memory (VmHWM): %ld MB, of which the %lld prepared records are "
                "most; now resident (VmRSS): %ld MB\n",
                statusKb("VmHWM") / 1024, static_cast<long long>(kRecords),
                statusKb("VmRSS") / 1024);
}

const bool registered = [] {
    bench::setSummary(summary);
    return true;
}();

} // namespace
