// torvane-cli: its arguments, and whole runs as a separate process against the local fakes.
#include "app/CliOptions.h"

#include "../export/ExportReaders.h"
#include "store/SqliteDb.h"
#include "support/CliProcess.h"
#include "support/FakeMapServices.h"
#include "support/StoreQueries.h"
#include "support/TempDir.h"
#include "support/WriteProtection.h"

#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>

#include <unistd.h>

using namespace torvane;
using namespace torvane::test;

namespace {

// One row of the argument table: a command line without the program's name, and whether the parser
// takes it. `errorPart` is read only for rows with `ok` false, so the accepted rows leave it
// empty.
struct ArgsCase {
    const char *name;
    QStringList arguments;
    bool ok;
    const char *errorPart;
};
// gtest finds this overload by the type of its argument, so it has to stay in the namespace of the
// struct. It puts the row's name into the test output, where gtest would otherwise print the raw
// bytes of the struct.
void PrintTo(const ArgsCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliArgumentsTest : public ::testing::TestWithParam<ArgsCase> {};

// Calls the parser in this process, so no program is started and no service is needed. A refusal
// has to come with a message that names the option or value at fault, not just with an empty
// result.
TEST_P(CliArgumentsTest, AcceptsOrExplains)
{
    QString error;
    const auto options = parseCliArguments(GetParam().arguments, &error);
    EXPECT_EQ(options.has_value(), GetParam().ok) << error.toStdString();
    // The message is compared only for refusals. A part of it is enough, so the wording around the
    // named option can change without touching the table.
    if (!GetParam().ok) {
        EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().errorPart))) << error.toStdString();
    }
}

// The last argument makes the row's name the end of the test's name, so a new row needs a name of
// its own made of letters and digits. A refused row should break one thing where it can:
// `OneOfTheKeysTooShort` gives a good key first, which shows that each key is looked at and not
// just the first. `TickInsteadOfCity` shows that a tick alone satisfies the need for a city.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliArgumentsTest,
    ::testing::Values(
        ArgsCase{"Minimal",
                 {"collect", "--source", "tencent", "--city", "x", "--keyword", "k"},
                 true,
                 ""},
        ArgsCase{"TickInsteadOfCity",
                 {"collect", "--source", "360", "--tick", "直辖市", "--keyword", "k"},
                 true,
                 ""},
        ArgsCase{"NoCommand", {"--source", "tencent"}, false, "collect"},
        ArgsCase{"UpdateCheck", {"update", "--check"}, true, ""},
        ArgsCase{"UpdateInstall", {"update", "--install"}, true, ""},
        ArgsCase{"UpdateWithoutMode", {"update"}, false, "--check or --install"},
        ArgsCase{"UpdateWithBothModes", {"update", "--check", "--install"}, false, "--check"},
        ArgsCase{"UpdateWithData", {"update", "--data", "d", "--install"}, true, ""},
        ArgsCase{"UpdateDataWithoutValue", {"update", "--check", "--data"}, false, "--data"},
        ArgsCase{"CollectDataWithoutValue",
                 {"collect", "--source", "tencent", "--city", "x", "--keyword", "k", "--data"},
                 false,
                 "needs a value"},
        ArgsCase{"UnknownSource",
                 {"collect", "--source", "bing", "--city", "x", "--keyword", "k"},
                 false,
                 "bing"},
        ArgsCase{
            "NoKeyword", {"collect", "--source", "tencent", "--city", "x"}, false, "--keyword"},
        ArgsCase{"NoCity", {"collect", "--source", "tencent", "--keyword", "k"}, false, "--city"},
        ArgsCase{
            "MissingValue", {"collect", "--source", "tencent", "--city"}, false, "needs a value"},
        ArgsCase{
            "BadDedup",
            {"collect", "--source", "tencent", "--city", "x", "--keyword", "k", "--dedup", "all"},
            false,
            "--dedup"},
        ArgsCase{"SeveralKeys",
                 {"collect", "--source", "tencent", "--city", "x", "--keyword", "k", "--key",
                  "KEY-0123456789", "--key", "KEY-9876543210"},
                 true,
                 ""},
        ArgsCase{"OneOfTheKeysTooShort",
                 {"collect", "--source", "tencent", "--city", "x", "--keyword", "k", "--key",
                  "KEY-0123456789", "--key", "short"},
                 false,
                 "--key"},
        ArgsCase{
            "Pace",
            {"collect", "--source", "tencent", "--city", "x", "--keyword", "k", "--pace", "300"},
            true,
            ""},
        ArgsCase{
            "PaceNotANumber",
            {"collect", "--source", "tencent", "--city", "x", "--keyword", "k", "--pace", "fast"},
            false,
            "--pace takes"},
        ArgsCase{"PaceOfResume", {"resume", "--pace", "500"}, true, ""},
        ArgsCase{"Merge", {"merge", "--out", "m.csv"}, true, ""},
        ArgsCase{"Plan",
                 {"plan", "--queue", "postgresql://u@h/db", "--source", "tencent", "--city", "x",
                  "--keyword", "k"},
                 true,
                 ""},
        ArgsCase{"PlanWithoutQueue",
                 {"plan", "--source", "tencent", "--city", "x", "--keyword", "k"},
                 false,
                 "plan needs --queue"},
        ArgsCase{"QueueOfCollect",
                 {"collect", "--source", "tencent", "--city", "x", "--keyword", "k", "--queue",
                  "postgresql://u@h/db"},
                 false,
                 "--queue is for"},
        ArgsCase{"Status", {"status", "--queue", "postgresql://u@h/db", "--run", "3"}, true, ""},
        ArgsCase{"StatusWithoutQueue", {"status"}, false, "status needs --queue"},
        ArgsCase{"SharedExportOfLatest",
                 {"export", "--queue", "postgresql://u@h/db", "--out", "a.csv", "--run", "latest"},
                 false,
                 "number of a run"},
        ArgsCase{"MergeWithoutOut", {"merge"}, false, "merge needs --out"},
        ArgsCase{"MergeOnlyNew", {"merge", "--out", "m.csv", "--only-new"}, false, "--only-new"},
        ArgsCase{"MergedOutOfResume", {"resume", "--merged-out", "m.csv"}, true, ""},
        ArgsCase{"MergedOutIsTheOut",
                 {"collect", "--source", "tencent", "--city", "x", "--keyword", "k", "--out",
                  "a.csv", "--merged-out", "a.csv"},
                 false,
                 "--merged-out"},
        ArgsCase{"UnknownOption",
                 {"collect", "--source", "tencent", "--city", "x", "--keyword", "k", "--fast"},
                 false,
                 "--fast"},
        ArgsCase{
            "MissingFile",
            {"collect", "--source", "tencent", "--cities-file", "/nonexistent/f", "--keyword", "k"},
            false,
            "cannot read"}),
    [](const auto &info) { return std::string(info.param.name); });

// Repeated `--key` options do not overwrite each other: they end up in one string, joined by `|`
// in the order given. Code that reads `key` has to expect several keys in it.
TEST(CliArguments, KeysGivenMoreThanOnceAskInTheirOrder)
{
    QString error;
    const auto o = parseCliArguments({"collect", "--source", "tencent", "--city", "x", "--keyword",
                                      "k", "--key", "KEY-0123456789", "--key", "KEY-9876543210"},
                                     &error);
    ASSERT_TRUE(o) << error.toStdString();
    EXPECT_EQ(o->key, QString("KEY-0123456789|KEY-9876543210"));
}

TEST(CliArguments, OptionsAreTakenAsGiven)
{
    TempDir dir;
    // A cities file as an editor might leave it: an empty line in the middle, blanks around the
    // second name and a Windows line end. Two clean names have to come out of it.
    dir.write("cities.txt", "广州市\n\n 深圳市 \r\n");
    QString error;
    // The source is written with a capital letter here, while the other tests write it small: both
    // have to name the same source. The paths and the data folder are only stored by the parser,
    // so `x.csv` and `runs/a` need not exist.
    const auto o = parseCliArguments({"collect",
                                      "--source",
                                      "Tianditu",
                                      "--tick",
                                      "广东省",
                                      "--city",
                                      "北京市",
                                      "--cities-file",
                                      dir.file("cities.txt"),
                                      "--keyword",
                                      "酒店",
                                      "--no-county",
                                      "--dedup",
                                      "phone",
                                      "--no-landline",
                                      "--keep-no-contact",
                                      "--exclude-title",
                                      "宾馆",
                                      "--exclude-address",
                                      "路",
                                      "--key",
                                      "KEY-0123456789",
                                      "--out",
                                      "x.csv",
                                      "--data",
                                      "runs/a"},
                                     &error);
    // Has to be an ASSERT: the lines below dereference `o`, which holds nothing after a refusal.
    ASSERT_TRUE(o) << error.toStdString();
    EXPECT_EQ(o->sources, QList<int>{7});
    EXPECT_EQ(o->ticks, uList({"广东省"}));
    // The city typed with `--city` comes first, then the two of the file, trimmed and without the
    // empty line. The tick is kept apart in `ticks` and is not yet turned into cities at this
    // point.
    EXPECT_EQ(o->cities, uList({"北京市", "广州市", "深圳市"}));
    EXPECT_FALSE(o->countyLevel);
    EXPECT_EQ(o->dedup, DedupMode::Phone);
    EXPECT_TRUE(o->noLandline);
    EXPECT_TRUE(o->keepNoContact);
    EXPECT_EQ(o->key, "KEY-0123456789");
    EXPECT_EQ(o->out, "x.csv");
    EXPECT_EQ(o->dataFolder, "runs/a");
    // `update` goes through the same parser and fills the same field, although it takes no source,
    // city or keyword.
    EXPECT_EQ(parseCliArguments({"update", "--check", "--data", "d"}, &error)->dataFolder, "d");
}

// The option gives up the store in place, so it must be off unless asked for. The usage text is
// checked too, because the message about an unusable store sends the user to this option.
TEST(CliArguments, ResetStoreIsAskedForByItsOption)
{
    QString error;
    const QStringList minimal{"collect", "--source", "tencent", "--city", "x", "--keyword", "k"};
    EXPECT_FALSE(parseCliArguments(minimal, &error)->resetStore);
    EXPECT_TRUE(parseCliArguments(minimal + QStringList{"--reset-store"}, &error)->resetStore);
    EXPECT_TRUE(cliUsage().contains("--reset-store"));
}

// ---- the program itself ----

class CliProcessTest : public ::testing::Test {
protected:
    // Points the settings in the test's own folder at the local fakes, so that a program started
    // there does not go to the public hosts. A test that moves the program to another folder has
    // to call `pointSettingsAt` for that folder as well.
    CliProcessTest()
    {
        services.start();
        services.pointSettingsAt(dir.path());
    }
    // Leaves the program running, so that a test can watch its output or its requests, send it a
    // signal or start a second one. `finish` then waits for its end; `runCli` is for tests with
    // nothing to do in between.
    void startCli(const QStringList &arguments) { cli.start(arguments); }
    // What a test has already read from `process` is gone from the outcome's `err`. A test that
    // reads while it waits must keep that part and put it in front itself, as the full disk test
    // does.
    CliOutcome finish() { return cli.finish(); }
    CliOutcome runCli(const QStringList &arguments) { return cli.run(arguments); }

    TempDir dir;
    FakeMapServices services;
    // Members are built in the order they are declared: `dir` has to come before `cli`, which
    // takes it, and `cli` before `process`, which refers into it. The 20 is the tick in
    // milliseconds, far shorter than a real run's, to keep the tests quick.
    CliProcess cli{dir, 20};
    QProcess &process = cli.process;
};

// The number of records in a store; -1 when it cannot be read.
qint64 storedIn(const QString &path)
{
    // Turns the exception into a number no count can be, so that a broken store fails the
    // comparison in the test with its message. In the kill test, for example, -1 is below even a
    // reported count of 0.
    try {
        return storedCount(path);
    } catch (const StoreError &) {
        return -1;
    }
}

QByteArray integrityOf(const QString &path)
{
    // SQLite's own check of the whole file. It answers with the single word `ok` when it finds
    // nothing wrong, and with a list of problems otherwise, so the callers compare with `ok`.
    return queryText(path, "PRAGMA integrity_check");
}

// The accepted count of every progress line ("... | accepted N | ...").
QList<qint64> acceptedCounts(const QString &err)
{
    QList<qint64> counts;
    // The bars on both sides are part of the pattern: `| accepted 25 |` of a progress line
    // matches, while the summary's `25 records accepted` does not. The counts come back in the
    // order of the text, so `back()` is the newest. The words are English, so this works for runs
    // under an English locale only.
    static const QRegularExpression accepted("\\| accepted (\\d+) \\|");
    for (auto it = accepted.globalMatch(err); it.hasNext();)
        counts.append(it.next().captured(1).toLongLong());
    return counts;
}

TEST_F(CliProcessTest, CollectsFromTencentIntoACsvFile)
{
    // Tencent lists 20 places a page, so 25 places take two pages (20 and 5). The run passes only
    // if it goes on to the second page.
    services.setDefaultCount(25);
    const CliOutcome o = runCli({"collect", "--source", "tencent", "--city", "东莞市", "--keyword",
                                 "酒店", "--key", "KEY-0123456789", "--out", dir.file("out.csv")});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("done: 1 tasks, 25 records accepted")) << o.err.toStdString();
    const QByteArray csv = dir.read("out.csv");
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF")) << "byte-order mark";
    // The three bytes of the byte-order mark are cut off first, or they would stick to the first
    // heading. The file ends with a line end, and `SkipEmptyParts` drops the empty piece after it.
    const QStringList lines = QString::fromUtf8(csv.mid(3)).split("\r\n", Qt::SkipEmptyParts);
    // The heading and 25 records. An ASSERT, since the next lines index into the list.
    ASSERT_EQ(lines.size(), 26);
    EXPECT_TRUE(lines[0].startsWith(u("编号,标题名称,手机,座机,地址,城市,关键字,数据源")));
    EXPECT_TRUE(lines[1].contains(FakeMapServices::title(u("东莞市"), u("酒店"), 0)));
    EXPECT_TRUE(lines[1].contains(FakeMapServices::mobile(u("东莞市"), u("酒店"), 0)));
    // The key of the command line has to reach the service as the `key` parameter of the very
    // first request.
    EXPECT_EQ(services.requests().first().params["key"], "KEY-0123456789");
}

TEST_F(CliProcessTest, PaceSetsTheRequestGapOfTheRun)
{
    services.setDefaultCount(3);
    const CliOutcome o = runCli({"collect", "--source", "tencent", "--city", "东莞市", "--keyword",
                                 "酒店", "--key", "KEY-0123456789", "--pace", "700"});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    // The pace is read from the run's log instead of being measured, so a slow machine cannot
    // upset the test. It also shows that `--pace` wins over the 20 ms tick the fixture gives the
    // program.
    const QByteArray log = dir.read("logs/torvane.log");
    EXPECT_TRUE(log.contains("at most once every 700 ms")) << log.toStdString();
}

// Shows that `--tick` and `--city` add up. The tick 直辖市 stands for the four municipalities, so
// with 东莞市 there are five tasks, and at two places each ten records.
TEST_F(CliProcessTest, TicksAndTypedCitiesBuildTheCityListForTianditu)
{
    services.setDefaultCount(2);
    const CliOutcome o = runCli({"collect", "--source", "tianditu", "--tick", "直辖市", "--city",
                                 "东莞市", "--keyword", "酒店", "--out", dir.file("out.txt")});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("done: 5 tasks, 10 records accepted")) << o.err.toStdString();
    // A `.txt` output holds the phone numbers alone, separated by white space. Ten pieces mean one
    // number for each of the ten records and no heading.
    const QStringList numbers = QString::fromUtf8(dir.read("out.txt"))
                                    .split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    EXPECT_EQ(numbers.size(), 10);
    // The second run in the same folder finds them all again: duplicates of kept records.
    const CliOutcome again = runCli({"collect", "--source", "tianditu", "--city", "东莞市",
                                     "--keyword", "酒店", "--out", dir.file("again.csv")});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(again.err.contains("0 records accepted")) << again.err.toStdString();
    // Both places of 东莞市 are in the store since the first run. They are counted as duplicates
    // instead of being stored again, and the run still ends with exit code 0.
    EXPECT_TRUE(again.err.contains("duplicate 2")) << again.err.toStdString();
}

TEST_F(CliProcessTest, BadArgumentsGiveUsageAndExitCode2)
{
    // No city and no keyword. The usage goes to the error output together with exit code 2, the
    // code for arguments that are refused.
    CliOutcome o = runCli({"collect", "--source", "tencent"});
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_TRUE(o.err.contains("Usage: torvane-cli collect")) << o.err.toStdString();
    // The format follows from the extension of `--out`, and `.pdf` is none of them, so this is a
    // matter of the arguments and not of writing a file.
    o = runCli({"collect", "--source", "tencent", "--city", "东莞市", "--keyword", "k", "--out",
                dir.file("out.pdf")});
    EXPECT_EQ(o.exitCode, 2);
    // The parser cannot know which ticks exist, so this one is turned away against the division
    // list. It still counts as a bad argument, and the message quotes the name.
    o = runCli({"collect", "--source", "tianditu", "--tick", "火星", "--keyword", "k"});
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_TRUE(o.err.contains(u("火星")));
    // Help that was asked for is no error: it goes to the standard output with exit code 0, unlike
    // the usage after a refusal.
    startCli({"--help"});
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().contains("--source"));
}

// Exit code 2 means that the arguments are refused, 1 that something on the disk stands in the
// way. `DIR` in an argument stands for the test's folder, whose path is not known yet when the
// table is built.
struct EarlyExitCase {
    const char *name;
    QStringList arguments; // after the source, the city and the keyword
    int exitCode;
    const char *said;
};
void PrintTo(const EarlyExitCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliEarlyExitTest : public CliProcessTest,
                         public ::testing::WithParamInterface<EarlyExitCase> {};

// What cannot work is said before anything is collected.
TEST_P(CliEarlyExitTest, SaysWhyBeforeTheRun)
{
    const EarlyExitCase &c = GetParam();
    // Names taken by what is no file.
    QDir(dir.path()).mkpath("folder.csv");
    // A named pipe with the ending of a CSV file. Opening one for writing can block until somebody
    // reads from it, so a program that simply tried would hang; it has to look at what kind of
    // file it is first.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file("pipe.csv")).constData(), 0600), 0);
    // A complete command line that would run as it stands, apart from the key. A row that gives
    // `--keyword` adds a second keyword to 酒店, so one bad keyword among good ones has to be enough
    // to stop the run.
    QStringList arguments{"collect",   "--source",  "tencent", "--city",
                          u("东莞市"), "--keyword", u("酒店")};
    // Takes a copy of the argument, because `replace` changes the string in place and the table's
    // row is const.
    for (QString argument : c.arguments)
        arguments.append(argument.replace("DIR", dir.path()));
    const CliOutcome o = runCli(arguments);
    EXPECT_EQ(o.exitCode, c.exitCode) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(u(c.said))) << o.err.toStdString();
    // The point of the test: the fakes have seen no request, so the refusal came before any quota
    // of a key was spent or a record collected.
    EXPECT_TRUE(services.requests().isEmpty());
}

// The two folder rows differ by the ending only: without one the name has no format (exit 2, as
// for `.pdf`), with `.csv` the format is fine and the folder itself is the trouble (exit 1). The
// long keyword has 61 characters, one more than the limit, and the short key stays under 10
// characters with or without its blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliEarlyExitTest,
    ::testing::Values(
        // An output that cannot be written is a fatal error, found before the run.
        EarlyExitCase{"OutInAMissingFolder",
                      {"--key", "KEY-0123456789", "--out", "DIR/missing/out.csv"},
                      1,
                      "does not exist"},
        EarlyExitCase{"OutIsAFolder", {"--key", "KEY-0123456789", "--out", "DIR"}, 2, ""},
        EarlyExitCase{"OutIsAFolderWithAnEnding",
                      {"--key", "KEY-0123456789", "--out", "DIR/folder.csv"},
                      1,
                      "is not a file"},
        EarlyExitCase{"ReportIsAPipe",
                      {"--key", "KEY-0123456789", "--report", "DIR/pipe.csv"},
                      1,
                      "is not a file"},
        EarlyExitCase{"OutAndReportOneFile",
                      {"--key", "KEY-0123456789", "--out", "DIR/x.csv", "--report", "DIR/x.csv"},
                      2,
                      "the same file"},
        EarlyExitCase{"KeyOfTheWrongForm", {"--key", " short "}, 2, "at least 10 characters"},
        EarlyExitCase{"KeySeparatorInAKeyword",
                      {"--key", "KEY-0123456789", "--keyword", "x@@@y"},
                      2,
                      "x@@@y"},
        // Longer than the store keeps a keyword (60 characters).
        EarlyExitCase{"KeywordTooLong",
                      {"--key", "KEY-0123456789", "--keyword",
                       "0123456789012345678901234567890123456789012345678901234567890"},
                      2,
                      "at most 60 characters"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CliProcessTest, ASettingsFileThatCannotBeReadIsAFatalErrorThatSaysWhy)
{
    // A folder in its place, and a file that is no INI file: both would silently mean the
    // public service hosts.
    struct Case {
        const char *why;
        // Puts the bad settings into place. It is a function and not done in the table, because
        // both cases use the same path and can exist only one after the other.
        std::function<void()> make;
    };
    const Case cases[] = {
        {"it is a folder", [&] { QDir(dir.path()).mkpath("app/app.ini"); }},
        {"it is not an INI file",
         [&] { dir.write("app/app.ini", "{\"Hosts\": {\"tencent\": \"http://127.0.0.1:1\"}}\n"); }},
    };
    for (const Case &c : cases) {
        // Clears the path for either kind of leftover: the first call removes a folder, the second
        // a file. Without it the folder of the first case would keep the second from writing its
        // file, and the settings written by the fixture would keep the first from making its
        // folder.
        QDir(dir.file("app/app.ini")).removeRecursively();
        QFile::remove(dir.file("app/app.ini"));
        c.make();
        // The arguments are complete and the key has a valid form, so the settings file is the one
        // thing that can stop this run.
        const CliOutcome o = runCli({"collect", "--source", "tencent", "--city", u("东莞市"),
                                     "--keyword", u("酒店"), "--key", "KEY-0123456789"});
        EXPECT_EQ(o.exitCode, 1) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains("app.ini")) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(c.why)) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains("nothing was collected")) << o.err.toStdString();
    }
    // Checked once after both cases: neither of them got as far as a request.
    EXPECT_TRUE(services.requests().isEmpty());
}

TEST_F(CliProcessTest, ExportWritesTheStoredRecordsTheNewOnesOrARunsOwn)
{
    // The number of records in an exported CSV file: its lines without the byte-order mark, less
    // the heading.
    const auto rowsOf = [&](const char *file) {
        return QString::fromUtf8(dir.read(file).mid(3)).split("\r\n", Qt::SkipEmptyParts).size() -
               1;
    };
    services.setDefaultCount(3);
    // One `--city` value may hold several cities, one to a line. Two cities with three places each
    // give run 1 its six records.
    ASSERT_EQ(
        runCli({"collect", "--source", "tianditu", "--city", "东莞市\n中山市", "--keyword", "酒店"})
            .exitCode,
        0);
    // An export without `--only-new` writes everything and still moves the mark of its format.
    // That is why the CSV export with `--only-new` further down finds nothing left.
    CliOutcome o = runCli({"export", "--out", dir.file("all.csv")});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_EQ(rowsOf("all.csv"), 6);
    // Each format has its own mark: after the CSV, the phone numbers are all new still.
    o = runCli({"export", "--out", dir.file("phones.txt"), "--only-new"});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("wrote 6 records")) << o.err.toStdString();
    o = runCli({"export", "--out", dir.file("none.csv"), "--only-new"});
    EXPECT_TRUE(o.err.contains("wrote 0 records")) << o.err.toStdString();

    // Run 2 adds three records for a new keyword, which makes nine in the store. The checks below
    // tell the runs apart by these sizes: 3 for the latest, 6 for the first.
    ASSERT_EQ(runCli({"collect", "--source", "tianditu", "--city", "东莞市", "--keyword", "餐饮"})
                  .exitCode,
              0);
    o = runCli({"export", "--out", dir.file("latest.csv"), "--run", "latest"});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_EQ(rowsOf("latest.csv"), 3);
    o = runCli({"export", "--out", dir.file("first.csv"), "--run", "1"});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_EQ(rowsOf("first.csv"), 6);
    // Still three new records, although `latest.csv` has just been written with these very three:
    // an export of a single run leaves the mark where it was.
    o = runCli({"export", "--out", dir.file("new.csv"), "--only-new"});
    EXPECT_TRUE(o.err.contains("wrote 3 records")) << o.err.toStdString();

    // A number with no run behind it can only be found out in the store (exit 1). A word other
    // than `latest` and a missing `--out` are refused as arguments (exit 2).
    EXPECT_EQ(runCli({"export", "--out", dir.file("x.csv"), "--run", "99"}).exitCode, 1);
    EXPECT_EQ(runCli({"export", "--out", dir.file("x.csv"), "--run", "first"}).exitCode, 2);
    EXPECT_EQ(runCli({"export"}).exitCode, 2);
}

TEST_F(CliProcessTest, MergedRowsListEverySourceOfABusiness)
{
    services.setDefaultCount(4);
    // One run for two sources, written twice at its end: `--out` holds the records as they were
    // collected, `--merged-out` one row for each business.
    CliOutcome o = runCli({"collect", "--source", "tencent,tianditu", "--city", "东莞市",
                           "--keyword", "酒店", "--key", "KEY-0123456789", "--out",
                           dir.file("all.csv"), "--merged-out", dir.file("merged.csv")});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    // Splits at plain commas and does not undo quoting, which is enough for the places the fakes
    // make up. The heading is kept as row 0.
    const auto rowsOf = [&](const char *file) {
        QList<QStringList> rows;
        for (const QString &line :
             QString::fromUtf8(dir.read(file).mid(3)).split("\r\n", Qt::SkipEmptyParts))
            rows.append(line.split(u','));
        return rows;
    };
    // Both services found the same places: one row each, with both sources.
    const QList<QStringList> all = rowsOf("all.csv");
    const QList<QStringList> merged = rowsOf("merged.csv");
    // Four places from each of two sources. The same place found by both services is no duplicate
    // in the store; the two records come together only in the merged rows.
    ASSERT_EQ(all.size(), 1 + 8) << o.err.toStdString();
    ASSERT_EQ(merged.size(), 1 + 4) << o.err.toStdString();
    EXPECT_EQ(merged[0].mid(merged[0].size() - 2), uList({"经度(WGS-84)", "纬度(WGS-84)"}));
    // Skips the heading. Column 7 is the source column, counted from 0; here it holds the names of
    // both services, separated by 、.
    for (const QStringList &row : merged.mid(1)) {
        // In the order they found it, which the two sources side by side may take either way.
        QStringList sources = row.value(7).split(u'、');
        sources.sort();
        EXPECT_EQ(sources, uList({"天地图", "腾讯"})) << row.join(u',').toStdString();
    }
    EXPECT_TRUE(o.err.contains("wrote 4 businesses")) << o.err.toStdString();

    // `merge` works on what the store holds and asks no service, so it gives the same four
    // businesses in another format.
    o = runCli({"merge", "--out", dir.file("merged.xlsx")});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("wrote 4 businesses")) << o.err.toStdString();
    EXPECT_EQ(runCli({"merge", "--out", dir.file("merged.pdf")}).exitCode, 2);
}

// The map formats, chosen by the extension: only the records with coordinates, in WGS-84 (as
// Tianditu gives them), and the "wrote" line counts the others; the merged rows alike.
TEST_F(CliProcessTest, MapFilesHoldThePlacedRecordsAndTheLineCountsTheOthers)
{
    services.setDefaultCount(6);
    services.setNoLocationEvery(3); // the 3rd and the 6th place come without coordinates
    const QString run = dir.file("run.geojson");
    const QString merged = dir.file("merged.kml");
    CliOutcome o = runCli({"collect", "--source", "tianditu", "--city", "东莞市", "--keyword",
                           "酒店", "--out", run, "--merged-out", merged});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    // Four of the six places have coordinates. The line has to name both numbers, so that nobody
    // takes the shorter file for the whole run.
    EXPECT_TRUE(o.err.contains("wrote 4 records to " + run + " (2 without coordinates left out)"))
        << o.err.toStdString();
    EXPECT_TRUE(
        o.err.contains("wrote 4 businesses to " + merged + " (2 without coordinates left out)"))
        << o.err.toStdString();

    // The fakes number their places from 1, and the 3rd and 6th have no coordinates. The list is
    // in sorted order, as the titles read from the files are sorted before they are compared.
    const QStringList placed{u("东莞市酒店店1"), u("东莞市酒店店2"), u("东莞市酒店店4"),
                             u("东莞市酒店店5")};
    // Both files get the same checks; they differ in the field that holds the title, which is the
    // Chinese column heading in GeoJSON and `Name` in KML.
    for (const auto &[path, title] :
         {std::pair{run, u("标题名称")}, std::pair{merged, u("Name")}}) {
        // Adds the path to the message of a failure below, which would not tell otherwise which of
        // the two files it was.
        SCOPED_TRACE(path.toStdString());
        const MapLayer layer = readMapLayer(path);
        EXPECT_EQ(layer.featureCount, 4);
        QStringList titles;
        for (const MapFeature &feature : layer.features)
            titles.append(feature.field(title));
        titles.sort();
        EXPECT_EQ(titles, placed);
        // The 4th place lies at 113.3 + 3 * 0.001, 23.1 + 3 * 0.001.
        for (const MapFeature &feature : layer.features)
            if (feature.field(title) == placed[2]) {
                // A shift of coordinates between the Chinese systems and WGS-84 is hundreds of
                // metres, far more than the millionth of a degree allowed here. So this also shows
                // that the values of Tianditu are written without being converted.
                EXPECT_NEAR(feature.lng, 113.303, 1e-6);
                EXPECT_NEAR(feature.lat, 23.103, 1e-6);
            }
    }

    o = runCli({"export", "--out", dir.file("all.kml")});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("wrote 4 records to " + dir.file("all.kml") +
                               " (2 without coordinates left out)"))
        << o.err.toStdString();
    EXPECT_EQ(readMapLayer(dir.file("all.kml")).featureCount, 4);
    // The other formats keep every record and say nothing of coordinates.
    o = runCli({"export", "--out", dir.file("all.csv")});
    // The line end belongs to the expected text: it shows that nothing follows the path, so no
    // remark about records left out.
    EXPECT_TRUE(o.err.contains("wrote 6 records to " + dir.file("all.csv") + "\n"))
        << o.err.toStdString();
    EXPECT_FALSE(o.err.contains("without coordinates")) << o.err.toStdString();
    o = runCli({"merge", "--out", dir.file("merged.geojson")});
    EXPECT_TRUE(o.err.contains("wrote 4 businesses to " + dir.file("merged.geojson") +
                               " (2 without coordinates left out)"))
        << o.err.toStdString();
    // An extension of no format is refused before anything runs.
    o = runCli({"export", "--out", dir.file("all.kmz")});
    // `.kmz` looks close to a known format but is refused like any other unknown extension, with a
    // message that lists what is possible.
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_TRUE(o.err.contains(".geojson or .kml")) << o.err.toStdString();
}

TEST_F(CliProcessTest, WarnsOfACityNotInTheListAndOfAFileNotInUtf8)
{
    services.setDefaultCount(1);
    dir.write("keywords.txt", QByteArray("\xbe\xc6\xb5\xea\n")); // 酒店 in GBK
    const CliOutcome o = runCli({"collect", "--source", "tianditu", "--city", u("火星市"), "--city",
                                 u("东莞市"), "--keywords-file", dir.file("keywords.txt")});
    // Both findings are warnings. The run goes on and ends with 0, so a script that looks at the
    // exit code alone will not notice them.
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(u("warning: 火星市 is no city of the division list")))
        << o.err.toStdString();
    // The counterpart of the check above: a city that is in the list must not be warned about.
    EXPECT_FALSE(o.err.contains(u("warning: 东莞市"))) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("keywords.txt is not UTF-8 text")) << o.err.toStdString();
}

TEST_F(CliProcessTest, ServiceErrorsCompleteTheRunWithExitCode5AndAreListed)
{
    services.setFailure(FakeMapServices::Failure::WrongKey);
    const CliOutcome o = runCli({"collect", "--source", "tencent", "--city", u("东莞市\n中山市"),
                                 "--keyword", u("酒店"), "--key", "KEY-0123456789"});
    // The run has gone through its tasks, so this is not the fatal exit 1, and exit 5 tells a
    // script that some of them failed. The message of the service is passed on word for word under
    // the task it belongs to.
    EXPECT_EQ(o.exitCode, 5) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("service problems:")) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(u("  东莞市  酒店: Tencent: key格式错误"))) << o.err.toStdString();
}

// One language a run: English, or Chinese under a Chinese locale. What the run was asked for and
// what the service said are quoted as they are; the task prefix, the program's name and the
// options read the same in both.
struct LanguageCase {
    const char *name;
    const char *locale;
    // Which of the two checks the lines get: no Chinese characters, or no English words beyond a
    // short list.
    bool chinese;
};
void PrintTo(const LanguageCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliLanguageTest : public CliProcessTest,
                        public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(CliLanguageTest, EveryLineIsInTheLanguageOfTheLocale)
{
    // The refused key brings the list of problems into the output, and the unknown 火星市 a warning.
    // Together with the summary this gives several kinds of lines to check in one run.
    services.setFailure(FakeMapServices::Failure::WrongKey);
    // `LC_ALL` overrides `LANG` and the other `LC_` variables, so the locale of the machine that
    // runs the tests has no say.
    cli.setEnvironment("LC_ALL", GetParam().locale);
    const CliOutcome o =
        runCli({"collect", "--source", "tencent", "--city", u("东莞市\n火星市"), "--keyword",
                u("酒店"), "--key", "KEY-0123456789", "--report", dir.file("report.csv")});
    EXPECT_EQ(o.exitCode, 5) << o.err.toStdString();
    // Ideographs, and the full-width forms too, so that a leftover ： in an English line is found
    // as well as a word.
    static const QRegularExpression chinese(u("[\\x{3400}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    // Three letters or more make a word here, so short units and abbreviations in a Chinese line
    // pass.
    static const QRegularExpression englishWord("\\b[A-Za-z]{3,}\\b");
    // Parts of names, paths and options that are not translated. `csv` and `report` come from the
    // name of the report file, which stays in the line after its folder is taken out.
    static const QStringList sameInBoth = {"torvane", "cli", "task", "KEY", "csv", "report"};
    const QStringList lines = o.err.split(u'\n', Qt::SkipEmptyParts);
    // Guards the loop below, which would pass without checking anything if the program had said
    // nothing.
    ASSERT_GE(lines.size(), 4) << o.err.toStdString();
    for (QString line : lines) {
        // Keeps the whole line for the failure messages, since the quoted parts are cut out of
        // `line` next.
        const QString said = line;
        for (const char *quoted : {"东莞市", "火星市", "酒店", "key格式错误"})
            line.remove(u(quoted));
        // The path of the temporary folder holds Latin words of its own, which are no part of the
        // translation.
        line.remove(dir.path());
        if (!GetParam().chinese) {
            EXPECT_FALSE(line.contains(chinese)) << said.toStdString();
            continue;
        }
        for (auto words = englishWord.globalMatch(line); words.hasNext();) {
            const QString word = words.next().captured();
            EXPECT_TRUE(sameInBoth.contains(word))
                << word.toStdString() << " in " << said.toStdString();
        }
    }
    // The summary and the warnings read in that language.
    EXPECT_EQ(o.err.contains(u("采集结束：")), GetParam().chinese) << o.err.toStdString();
    EXPECT_EQ(o.err.contains("done: "), !GetParam().chinese) << o.err.toStdString();
}

// German stands for the locales without a translation of their own, which fall back to English.
// The Taiwanese locale gets the same Chinese text as the mainland one, down to the wording of the
// summary.
INSTANTIATE_TEST_SUITE_P(Locales, CliLanguageTest,
                         ::testing::Values(LanguageCase{"Plain", "C.UTF-8", false},
                                           LanguageCase{"American", "en_US.UTF-8", false},
                                           LanguageCase{"German", "de_DE.UTF-8", false},
                                           LanguageCase{"Chinese", "zh_CN.UTF-8", true},
                                           LanguageCase{"Taiwanese", "zh_TW.UTF-8", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CliProcessTest, ControlCharactersOfTheInputsReachNoTerminal)
{
    services.setDefaultCount(1);
    // The keyword holds a bell and the escape sequence that clears a terminal's screen. Such
    // characters can come in unnoticed with pasted text or from a file.
    const CliOutcome o = runCli({"collect", "--source", "tianditu", "--city", u("东莞市"),
                                 "--keyword", u("酒\x07店\x1b[2J")});
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_FALSE(o.err.contains(QChar(0x1b)));
    EXPECT_FALSE(o.err.contains(QChar(0x07)));
    EXPECT_TRUE(o.err.contains(u("酒\\u0007店\\u001b[2J"))) << o.err.toStdString();
}

// SIGTERM, and SIGHUP of a terminal that closed: the run stops cleanly, writes its files and
// stays interrupted.
struct SignalCase {
    const char *name;
    int signal;
    // 129 for SIGHUP is 128 plus the signal's number, as shells count. SIGTERM gives 130 and not
    // 143 by that rule, so a script must compare with 130.
    int exitCode;
};
void PrintTo(const SignalCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliSignalTest : public CliProcessTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(CliSignalTest, StopsCleanlyKeepsWhatWasAcceptedAndCanBeContinued)
{
    // Four cities and three keywords make twelve searches, each held back for 300 ms. That leaves
    // plenty of the run undone when the signal arrives at the third request.
    services.setDefaultCount(3);
    services.setSlowMs(300);
    services.setFailure(FakeMapServices::Failure::Slow);
    startCli({"collect", "--source", "tianditu", "--city", "东莞市\n中山市\n佛山市\n珠海市",
              "--keyword", "酒店\n餐饮\n宾馆", "--out", dir.file("part.csv")});
    // `qWaitFor` keeps the event loop of this process going while it waits, which a plain sleep
    // would not do. The third request means that the run is well past its first task.
    ASSERT_TRUE(QTest::qWaitFor([&] { return services.requests().size() >= 3; }, 30000));
    ::kill(pid_t(process.processId()), GetParam().signal);
    const CliOutcome o = finish();
    EXPECT_EQ(o.exitCode, GetParam().exitCode) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("interrupted"));
    const QStringList lines =
        QString::fromUtf8(dir.read("part.csv").mid(3)).split("\r\n", Qt::SkipEmptyParts);
    EXPECT_GE(lines.size(), 1 + 3); // the header and at least the first task's places
    // A new collect does not quietly give the rest up.
    const CliOutcome again = runCli({"collect", "--source", "tianditu", "--city", "东莞市",
                                     "--keyword", "酒店", "--out", dir.file("again.csv")});
    // Refused as an argument error. The user has to choose between going on with the old run and
    // giving it up, and the message names the command for each.
    EXPECT_EQ(again.exitCode, 2) << again.err.toStdString();
    EXPECT_TRUE(again.err.contains(u("there is an interrupted run of Tianditu started")))
        << again.err.toStdString();
    EXPECT_TRUE(again.err.contains("`torvane-cli resume`")) << again.err.toStdString();
    EXPECT_TRUE(again.err.contains("`collect --new`")) << again.err.toStdString();
    // The refusal came before the output was touched, so an older file of that name would have
    // stayed as it was.
    EXPECT_FALSE(QFileInfo::exists(dir.file("again.csv")));
    // The rest of the run needs no delay any more; `resume` takes its cities and keywords from the
    // store.
    services.setFailure(FakeMapServices::Failure::None);
    const CliOutcome resumed = runCli({"resume", "--out", dir.file("all.csv")});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, CliSignalTest,
                         ::testing::Values(SignalCase{"Terminate", SIGTERM, 130},
                                           SignalCase{"HangUp", SIGHUP, 129}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the store ----

TEST_F(CliProcessTest, ASecondRunInTheFolderIsTurnedAwayAndTheFirstKeepsItsOwn)
{
    services.setDefaultCount(5);
    services.setSlowMs(700);
    services.setFailure(FakeMapServices::Failure::Slow);
    // 东莞市 is asked for twice on purpose: the list is not reduced, so there are three tasks, and
    // the third finds only records that are there already.
    startCli({"collect", "--source", "tianditu", "--city", "东莞市\n中山市\n东莞市", "--keyword",
              "酒店", "--out", dir.file("first.csv")});
    // A request shows that the first run is under way and holds the store. Starting the second
    // earlier would leave it open which of them gets the folder.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !services.requests().isEmpty(); }, 30000));

    // Needs a `CliProcess` of its own, as the fixture's one is still busy with the first run.
    CliProcess second{dir, 20};
    const CliOutcome turnedAway =
        second.run({"collect", "--source", "tianditu", "--city", "珠海市", "--keyword", "餐饮",
                    "--out", dir.file("second.csv")});
    EXPECT_EQ(turnedAway.exitCode, 1) << turnedAway.err.toStdString();
    EXPECT_TRUE(turnedAway.err.contains("in use by another running Torvane"))
        << turnedAway.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.file("second.csv")));

    const CliOutcome first = finish();
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    // Three tasks see 15 places, of which the five of the repeated city are duplicates. The run
    // that was turned away changes nothing in these numbers.
    EXPECT_TRUE(first.err.contains("done: 3 tasks, 10 records accepted"))
        << first.err.toStdString();
    const QString csv = QString::fromUtf8(dir.read("first.csv"));
    EXPECT_EQ(csv.count("\r\n"), 1 + 10);
    EXPECT_FALSE(csv.contains(u("珠海市")));
    // Looks for the second run's keyword in the text of each search the fakes received: it must
    // have been stopped before its first request, not just kept from storing.
    for (const auto &request : services.requests())
        EXPECT_FALSE(request.params.value("postStr").contains(u("餐饮"))) << "the second fetched";
    EXPECT_EQ(storedIn(dir.file("ziv.db")), 10);
}

TEST_F(CliProcessTest, AStoreThatIsNotADatabaseIsMovedAsideOnlyWithResetStore)
{
    // A file with the name of the store that SQLite cannot open as a database, big enough to look
    // like real data.
    dir.write("ziv.db", QByteArray(8000, '#'));
    const QStringList run{"collect", "--source",  "tianditu", "--city",
                          "东莞市",  "--keyword", "酒店"};
    const CliOutcome refused = runCli(run);
    EXPECT_EQ(refused.exitCode, 1) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("is not a usable store")) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("--reset-store")) << refused.err.toStdString();
    // Without the option the file is left byte for byte as it was, since it may be something the
    // user still wants.
    EXPECT_EQ(dir.read("ziv.db"), QByteArray(8000, '#'));
    EXPECT_TRUE(services.requests().isEmpty());

    services.setDefaultCount(3);
    const CliOutcome reset = runCli(run + QStringList{"--reset-store"});
    ASSERT_EQ(reset.exitCode, 0) << reset.err.toStdString();
    EXPECT_TRUE(reset.err.contains("moved the old store aside to")) << reset.err.toStdString();
    EXPECT_TRUE(reset.err.contains("done: 1 tasks, 3 records accepted")) << reset.err.toStdString();
    // The hyphen in the pattern keeps the new `ziv.db` out, so exactly the file moved aside is
    // found.
    const QStringList moved = QDir(dir.path()).entryList({"ziv-*.db"}, QDir::Files);
    ASSERT_EQ(moved.size(), 1);
    // Moved and not rewritten: the old content is all there under the new name, and the new store
    // starts with the records of this run alone.
    EXPECT_EQ(dir.read(moved.front()), QByteArray(8000, '#'));
    EXPECT_EQ(storedIn(dir.file("ziv.db")), 3);
}

TEST_F(CliProcessTest, AReadOnlyStoreIsFoundBeforeAnyTask)
{
    services.setDefaultCount(2);
    // A first run makes a proper store, so that the write protection is the only thing wrong with
    // it afterwards.
    ASSERT_EQ(runCli({"collect", "--source", "tianditu", "--city", "东莞市", "--keyword", "酒店"})
                  .exitCode,
              0);
    WriteProtection protection;
    // Where the protection does not take, the program could write after all and the test would say
    // nothing, so it is skipped instead of failed.
    if (!protection.protect(dir.file("ziv.db")))
        GTEST_SKIP() << "this system does not let the test protect a file";
    // Drops the requests of the first run; otherwise the check for no requests below would fail
    // because of them.
    services.clearRequests();
    const CliOutcome o =
        runCli({"collect", "--source", "tianditu", "--city", "中山市", "--keyword", "酒店"});
    EXPECT_EQ(o.exitCode, 1) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("is read-only")) << o.err.toStdString();
    // Neither a progress line nor a summary, both of which would hold this word: the store is
    // tried before the first task, not at the first write.
    EXPECT_FALSE(o.err.contains("accepted")) << o.err.toStdString();
    EXPECT_TRUE(services.requests().isEmpty()) << "nothing is fetched";
    protection.release();
    // The two records of the first run are still there and nothing was added for 中山市.
    EXPECT_EQ(storedIn(dir.file("ziv.db")), 2);
}

TEST_F(CliProcessTest, AFullDiskStopsTheRunWithWhatItAcceptedStored)
{
    // The folder has to exist before the small disk can be mounted on it.
    QDir(dir.path()).mkdir("disk");
    SmallDisk disk(dir.file("disk"), 8 * 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "this system does not let the test mount a small disk";
    // The settings and the working folder both move onto the small disk, as a portable run keeps
    // its store where it is started.
    services.pointSettingsAt(dir.file("disk"));
    cli.setWorkingDirectory(dir.file("disk"));
    // Tianditu lists 300 places a page, so 3000 places take ten pages, each held back for 100 ms.
    // That is time enough to fill the disk while records are still coming in.
    services.setDefaultCount(3000);
    services.setSlowMs(100);
    services.setFailure(FakeMapServices::Failure::Slow);
    startCli({"collect", "--source", "tianditu", "--city", "东莞市", "--keyword", "酒店"});
    QByteArray err;
    // The disk may be filled only once the run has begun. Filled earlier, it would stop the
    // program at its start, which is a different case.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            err += process.readAllStandardError();
            return err.contains("collecting from");
        },
        30000));
    // Room for a commit or two of the run's records, not for all of them.
    dir.write("disk/filler", QByteArray(int(disk.freeBytes() - 128 * 1024), '\0'));
    CliOutcome o = finish();
    // The text read while waiting is no longer in the outcome, so it is put back in front to make
    // the messages complete.
    o.err.prepend(QString::fromLocal8Bit(err));
    EXPECT_NE(o.exitCode, -1) << o.err.toStdString();
    // Takes the number out of the summary instead of expecting a certain one: how many commits fit
    // on the disk differs from system to system.
    const QRegularExpressionMatch done =
        QRegularExpression("done: 1 tasks, (\\d+) records accepted").match(o.err);
    ASSERT_TRUE(done.hasMatch()) << o.err.toStdString();
    const qint64 stored = storedIn(dir.file("disk/ziv.db"));
    // The heart of the test: the number the user is told is the number the store holds. Records
    // whose commit failed must not be counted as accepted.
    EXPECT_EQ(done.captured(1).toLongLong(), stored) << o.err.toStdString();
    // Makes sure that the disk was full in time. With all 3000 stored, the check above would have
    // shown nothing about a failed write.
    EXPECT_LT(stored, 3000) << "the disk did not fill up";
    EXPECT_EQ(integrityOf(dir.file("disk/ziv.db")), "ok");
    std::cerr << o.err.toStdString();

    // With room again, the next run works (the failed one, left to continue, given up).
    QFile::remove(dir.file("disk/filler"));
    services.setFailure(FakeMapServices::Failure::None);
    services.setDefaultCount(4);
    // `--new` is needed because the stopped run still counts as interrupted, and a plain `collect`
    // would be refused. The new city brings no duplicates, so its four records come on top of what
    // was stored.
    const CliOutcome next = runCli(
        {"collect", "--new", "--source", "tianditu", "--city", "中山市", "--keyword", "酒店"});
    EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
    EXPECT_EQ(storedIn(dir.file("disk/ziv.db")), stored + 4);
}

// ---- a kill at any moment ----

struct KillCase {
    const char *name;
    // Whether the program's error output so far is the moment to kill it.
    std::function<bool(const QString &err)> moment;
    // Zero kills as soon as the moment is seen. A value above 1000 is needed where the test is to
    // prove that something was kept, because only counts at least a second old are promised to be
    // in the store.
    int laterMs; // how much later it is killed
};
void PrintTo(const KillCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliKillTest : public CliProcessTest, public ::testing::WithParamInterface<KillCase> {};

// What is promised is limited: a count reported a second or more before the kill is on the disk.
// Records reported within the last second may be lost, and the test does not complain about them.
TEST_P(CliKillTest, KeepsWhatWasReportedASecondBeforeAndTheNextStartWorks)
{
    services.setDefaultCount(300);
    services.setSlowMs(300);
    services.setFailure(FakeMapServices::Failure::Slow);
    startCli({"collect", "--source", "tianditu", "--city", "佛山市", "--keyword", "酒店",
              "--keyword", "宾馆"});
    // Every line of the error output, with the time it came.
    QElapsedTimer clock;
    clock.start();
    QString err;
    std::vector<std::pair<qint64, QString>> lines;
    // Adds the new output to `err` and notes each line completed by it, with the time. A line may
    // arrive in pieces: after `ab` nothing is noted; when `c` and a line end follow, the search
    // for the end starts at 2, but the line is taken from 0, as `abc`.
    const auto read = [&] {
        const qsizetype done = err.size();
        err += QString::fromLocal8Bit(process.readAllStandardError());
        // The start of the line that was still open at the last read. The first read needs its own
        // case: with `done` at 0 the position would be -1, which Qt takes as the last character,
        // and the search would jump over lines that have just come in.
        qsizetype start = done == 0 ? 0 : err.lastIndexOf(u'\n', done - 1) + 1;
        for (qsizetype end = err.indexOf(u'\n', done); end >= 0; end = err.indexOf(u'\n', start)) {
            // The time is that of reading, which may be later than that of printing but not
            // earlier. A line can therefore seem younger than it is and be left out, but an old
            // count is not claimed too soon.
            lines.emplace_back(clock.elapsed(), err.mid(start, end - start));
            start = end + 1;
        }
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Reading inside the wait keeps the noted times close to the moments when the lines
            // arrived.
            read();
            return GetParam().moment(err);
        },
        60000))
        << err.toStdString();
    QTest::qWait(GetParam().laterMs);
    read();
    // Taken after the last read and before the signal, so that the second is counted back from a
    // moment when the program was still alive.
    const qint64 killedAt = clock.elapsed();
    // A pid of 0 would signal this test's own process group.
    ASSERT_EQ(process.state(), QProcess::Running) << "the run ended first: " << err.toStdString();
    ASSERT_GT(process.processId(), 0);
    ::kill(pid_t(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(30000));
    // Picks up what was still on its way when the program died. These lines carry a time after
    // `killedAt`, so they help the failure messages but do not raise `reported`.
    read();

    qint64 reported = 0; // the most reported accepted a second or more before the kill
    for (const auto &[at, line] : lines) {
        const QList<qint64> counts = acceptedCounts(line);
        // Killed at 5000 ms, a line noted at 3900 counts and one noted at 4200 does not. A
        // progress line holds one count, so `front()` is all there is.
        if (at <= killedAt - 1000 && !counts.isEmpty())
            reported = std::max(reported, counts.front());
    }
    // A program killed right after its start may not have made its store yet. Then there is
    // nothing to compare, and the next start below is what remains to be checked.
    if (QFileInfo::exists(dir.file("ziv.db"))) {
        EXPECT_EQ(integrityOf(dir.file("ziv.db")), "ok");
        // More than was reported is fine, as records may have been committed after the last line.
        // A store that cannot be read gives -1 and fails here.
        EXPECT_GE(storedIn(dir.file("ziv.db")), reported) << err.toStdString();
    }
    // Only the row with a delay is sure to have a count above 0 that is old enough. For it a
    // `reported` of 0 would mean that the comparison above checked nothing.
    if (GetParam().laterMs > 0) {
        EXPECT_GT(reported, 0) << "nothing to check: " << err.toStdString();
    }

    services.setFailure(FakeMapServices::Failure::None);
    services.setDefaultCount(2);
    // The store left by the kill has to open, and its unfinished run has to give way to `--new`,
    // without any repair by hand.
    const CliOutcome next = runCli(
        {"collect", "--new", "--source", "tianditu", "--city", "东莞市", "--keyword", "餐饮"});
    EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
    EXPECT_EQ(integrityOf(dir.file("ziv.db")), "ok");
}

// The moments go from an empty output to a second after the first records. The last row waits 1100
// ms, a little more than the second the test allows, so the count that triggered it is old enough
// to be checked.
INSTANTIATE_TEST_SUITE_P(
    Moments, CliKillTest,
    ::testing::Values(KillCase{"AsItStarts", [](const QString &) { return true; }, 0},
                      KillCase{"AsTheRunStarts",
                               [](const QString &err) { return err.contains("collecting from"); },
                               0},
                      KillCase{"WhileRecordsComeIn",
                               [](const QString &err) {
                                   // Takes the newest count and asks for more than 0, since a
                                   // progress line can come before anything was accepted.
                                   const QList<qint64> counts = acceptedCounts(err);
                                   return !counts.isEmpty() && counts.back() > 0;
                               },
                               0},
                      KillCase{"ASecondAfterARecordCount",
                               [](const QString &err) {
                                   const QList<qint64> counts = acceptedCounts(err);
                                   return !counts.isEmpty() && counts.back() > 0;
                               },
                               1100}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- where the files live ----

QByteArray fileText(const QString &path)
{
    QFile file(path);
    // A file that is not there reads as empty text, so the check for its content fails in the test
    // that asked.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The lines of a CSV file the program wrote, its heading included.
qsizetype csvLines(const QByteArray &csv)
{
    return QString::fromUtf8(csv).split("\r\n", Qt::SkipEmptyParts).size();
}

TEST_F(CliProcessTest, TheDataFolderHoldsTheStoreTheSettingsAndTheLog)
{
    services.setDefaultCount(3);
    // The fakes are entered in the settings of the data folder, and the working folder gets
    // settings that lead nowhere. The run can succeed only if it follows `--data` for its settings
    // too.
    services.pointSettingsAt(dir.file("runs/a"));
    // The working folder's settings name no service: a run that read them would fail.
    dir.write("app/app.ini", "[Hosts]\ntencent=http://127.0.0.1:1\n");
    const CliOutcome o =
        runCli({"collect", "--source", "tencent", "--city", "东莞市", "--keyword", "酒店", "--key",
                "KEY-0123456789", "--data", "runs/a", "--out", dir.file("out.csv")});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    // The relative `runs/a` is taken from the working folder. The store has to be there, and none
    // may appear in the working folder itself.
    EXPECT_EQ(storedIn(dir.file("runs/a/ziv.db")), 3);
    EXPECT_FALSE(QFileInfo::exists(dir.file("ziv.db")));
    EXPECT_TRUE(QFileInfo::exists(dir.file("runs/a/cityarea.txt")));
    EXPECT_TRUE(fileText(dir.file("runs/a/logs/torvane.log")).contains("mode: portable"));
    EXPECT_EQ(csvLines(dir.read("out.csv")), 4);
    // The settings file it reads is named; the browser's storage stays in the folder too.
    EXPECT_TRUE(o.err.contains("settings from")) << o.err.toStdString();
    EXPECT_TRUE(QFileInfo(dir.file("runs/a/browser")).isDir());
    // Without --data, a portable run keeps its log in its working folder.
    services.pointSettingsAt(dir.path());
    ASSERT_EQ(runCli({"collect", "--source", "tencent", "--city", "中山市", "--keyword", "酒店",
                      "--key", "KEY-0123456789"})
                  .exitCode,
              0);
    EXPECT_TRUE(fileText(dir.file("logs/torvane.log")).contains("mode: portable"));
}

// torvane-cli laid out as the package installs it: the marker beside it, a program folder it
// cannot write, and the user's data folder under XDG_DATA_HOME.
class CliInstalledTest : public CliProcessTest {
protected:
    CliInstalledTest()
    {
        QDir(dir.path()).mkpath("program");
        QDir(dir.path()).mkpath("work");
        // A hard link keeps the executable's own folder (a symbolic link would be resolved).
        const QByteArray target = QFile::encodeName(dir.file("program/torvane-cli"));
        // A hard link cannot go from one file system to another, and the temporary folder may be
        // on a different one than the build. A copy serves as well, it only takes longer.
        if (::link(TORVANE_CLI_PATH, target.constData()) != 0)
            QFile::copy(TORVANE_CLI_PATH, dir.file("program/torvane-cli"));
        // The marker that makes the program take itself for installed. It has to be written before
        // the next line takes away the right to write in the folder.
        dir.write("program/installed-layout", "installed\n");
        protection.protect(dir.file("program"));
        cli.setProgram(dir.file("program/torvane-cli"));
        // Stands in for the user's own data folder, so that the test does not touch the real one.
        // The program keeps its files in `Torvane` below it, which is where the settings for the
        // fakes go.
        cli.setEnvironment("XDG_DATA_HOME", dir.file("xdg"));
        cli.setWorkingDirectory(dir.file("work"));
        services.pointSettingsAt(dir.file("xdg/Torvane"));
    }
    ~CliInstalledTest() override
    {
        // The protection goes first, or the temporary folder could not be cleaned up afterwards.
        // Then each test of this class also checks that the program folder holds the same two
        // files as before, so nothing was written beside the program.
        protection.release();
        EXPECT_EQ(QDir(dir.file("program")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList({"installed-layout", "torvane-cli"}));
    }
    WriteProtection protection;
};

TEST_F(CliInstalledTest, CollectsIntoTheUsersDataFolder)
{
    services.setDefaultCount(3);
    const CliOutcome o = runCli({"collect", "--source", "tencent", "--city", "东莞市", "--keyword",
                                 "酒店", "--key", "KEY-0123456789", "--out", dir.file("out.csv")});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_EQ(storedIn(dir.file("xdg/Torvane/ziv.db")), 3);
    EXPECT_TRUE(QFileInfo::exists(dir.file("xdg/Torvane/cityarea.txt")));
    EXPECT_TRUE(fileText(dir.file("xdg/Torvane/logs/torvane.log")).contains("mode: installed"));
    // The program was started in `work` and left nothing there; in the portable layout the store
    // and the log would have appeared in this folder.
    EXPECT_EQ(QDir(dir.file("work")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_FALSE(QFileInfo::exists(dir.file("appdata/Torvane/cityarea.txt")));
    EXPECT_EQ(csvLines(dir.read("out.csv")), 4);

    // --data keeps another queue in another folder.
    services.pointSettingsAt(dir.file("other"));
    // `--data` goes before the user's data folder in the installed layout too. The other store
    // gets three records of its own and the first one keeps its three.
    const CliOutcome other =
        runCli({"collect", "--source", "tencent", "--city", "东莞市", "--keyword", "餐饮", "--key",
                "KEY-0123456789", "--data", dir.file("other")});
    ASSERT_EQ(other.exitCode, 0) << other.err.toStdString();
    EXPECT_EQ(storedIn(dir.file("other/ziv.db")), 3);
    EXPECT_EQ(storedIn(dir.file("xdg/Torvane/ziv.db")), 3);
}

TEST_F(CliInstalledTest, UpdatesAreLeftToThePackageManager)
{
    // Both modes end with 0 and a hint on the standard output: leaving updates to the package
    // manager is the expected answer here and not a failure.
    for (const char *mode : {"--check", "--install"}) {
        const CliOutcome o = runCli({"update", mode});
        EXPECT_EQ(o.exitCode, 0) << mode << o.err.toStdString();
        EXPECT_TRUE(o.out.contains("package manager")) << o.out.toStdString();
    }
}
} // namespace

// ---- continuing an interrupted run ----

namespace {

// The rows of a task report after its header, each split at its commas.
QList<QStringList> reportRows(const QByteArray &csv)
{
    QList<QStringList> rows;
    QStringList lines = QString::fromUtf8(csv.mid(3)).split("\r\n", Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i)
        rows.append(lines[i].split(u','));
    return rows;
}

// Two cities and two keywords. 佛山市 is searched by its districts as well, which gives more than the
// four tasks of the whole cities, so that there is a fifth task to be killed at.
const QStringList kResumeRun = {"collect", "--source", "tencent",       "--city", "东莞市",
                                "--city",  "佛山市",   "--keyword",     "酒店",   "--keyword",
                                "宾馆",    "--key",    "KEY-0123456789"};

} // namespace

struct ResumeCase {
    const char *name;
    // The text is that of the line that opens a task: `task 2 of` means that the first task is
    // over and the second has just begun.
    const char *killWhen; // killed once the error output holds this
};
void PrintTo(const ResumeCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliResumeTest : public CliProcessTest, public ::testing::WithParamInterface<ResumeCase> {
protected:
    CliResumeTest()
    {
        // Places for three Tencent pages a search (20, 20 and 5), each held back for 150 ms. The
        // kill can therefore fall between two pages of a task and not just between two tasks.
        services.setDefaultCount(45);
        services.setSlowMs(150);
        services.setFailure(FakeMapServices::Failure::Slow);
    }
};

TEST_P(CliResumeTest, AKilledRunContinuedGivesTheRecordsOfAnUndisturbedRun)
{
    // The undisturbed run, in a folder of its own.
    TempDir other;
    // The reference run gets its own folder and store, so that its records are no duplicates for
    // the run under test. It has the same tick and the same fakes, which give the same places for
    // the same search.
    services.pointSettingsAt(other.path());
    CliProcess reference(other, 20);
    const CliOutcome whole =
        reference.run(kResumeRun + QStringList{"--out", other.file("all.csv")});
    ASSERT_EQ(whole.exitCode, 0) << whole.err.toStdString();
    const QStringList expected = exportedRecordSet(other.read("all.csv"));
    ASSERT_GT(expected.size(), 45);

    startCli(kResumeRun);
    QString err;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            err += QString::fromLocal8Bit(process.readAllStandardError());
            // Also stops waiting when the program has ended, so that a run that failed early is
            // reported at once with its output, not after a minute.
            return err.contains(QString::fromUtf8(GetParam().killWhen)) ||
                   process.state() != QProcess::Running;
        },
        60000));
    ASSERT_EQ(process.state(), QProcess::Running) << "the run ended first: " << err.toStdString();
    ::kill(pid_t(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(30000));

    // No city, keyword or key is given: the killed run has to have put all of its input into the
    // store before it began.
    const CliOutcome resumed =
        runCli({"resume", "--out", dir.file("all.csv"), "--report", dir.file("report.csv")});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    EXPECT_TRUE(resumed.err.contains("continuing the run of")) << resumed.err.toStdString();
    // The file of the resumed run covers the records from before the kill as well, so it can be
    // compared with the whole reference run.
    const QStringList got = exportedRecordSet(dir.read("all.csv"));
    QStringList missing;
    for (const QString &record : expected) {
        if (!got.contains(record))
            missing.append(record);
    }
    // The two checks belong together: nothing missing alone would allow records written twice, and
    // equal sizes alone would allow one record to stand in for another.
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(missing.isEmpty())
        << missing.size() << " missing, the first: " << missing.value(0).toStdString() << "\n"
        << resumed.err.toStdString();
    const QList<QStringList> rows = reportRows(dir.read("report.csv"));
    ASSERT_FALSE(rows.isEmpty());
    // Column 5 is the state. A task that was cut off by the kill must not stay in the report as
    // running or left to do.
    for (const QStringList &row : rows)
        EXPECT_TRUE(row.value(5) == "finished" || row.value(5) == "watchdog")
            << row.join(u',').toStdString();

    // Nothing is left to continue.
    const CliOutcome again = runCli({"resume"});
    // Exit code 3 is kept for this answer, so a script can call `resume` until it gets a 3.
    EXPECT_EQ(again.exitCode, 3) << again.err.toStdString();
    EXPECT_TRUE(again.err.contains("no interrupted run")) << again.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Moments, CliResumeTest,
                         ::testing::Values(ResumeCase{"AsTheRunStarts", "collecting from"},
                                           ResumeCase{"AfterTheFirstTask", "task 2 of"},
                                           ResumeCase{"Midway", "task 5 of"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Two sources side by side: killed midway and continued, the run has exactly what the two
// single runs of its input have, each record under its own source (the same place found by both
// services is kept from each), and nothing twice.
TEST_F(CliResumeTest, ARunOfTwoSourcesKilledAndContinuedGivesWhatTheirSingleRunsGive)
{
    // Cities without districts: four tasks for each source.
    const QStringList input = {"--city", "东莞市",    "--city", "中山市", "--keyword",
                               "酒店",   "--keyword", "宾馆",   "--key",  "KEY-0123456789"};
    QStringList expected;
    for (const char *source : {"tencent", "tianditu"}) {
        // A new folder for each source, gone at the end of the round. In one common folder the
        // second `collect` would work on the store of the first.
        TempDir other;
        services.pointSettingsAt(other.path());
        CliProcess single(other, 20);
        const CliOutcome o = single.run(QStringList{"collect", "--source", source} + input +
                                        QStringList{"--out", other.file("all.csv")});
        ASSERT_EQ(o.exitCode, 0) << source << o.err.toStdString();
        expected += exportedRecordSet(other.read("all.csv"));
    }
    // The records of the two runs stand one after the other here, and the comparison below is of
    // lists, so they have to be brought into the sorted order of the other side.
    expected.sort();
    services.pointSettingsAt(dir.path());

    startCli(QStringList{"collect", "--source", "tencent,tianditu"} + input);
    QString err;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            err += QString::fromLocal8Bit(process.readAllStandardError());
            // Two sources, two cities and two keywords make eight tasks in one count, so the fifth
            // is in the middle of the run.
            return err.contains("task 5 of 8") || process.state() != QProcess::Running;
        },
        60000));
    ASSERT_EQ(process.state(), QProcess::Running) << "the run ended first: " << err.toStdString();
    ::kill(pid_t(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(30000));
    // Each line says whose task it is, counted over the whole run.
    EXPECT_TRUE(err.contains(QRegularExpression(u("task 1 of 8: \\S+ 东莞市"))))
        << err.toStdString();

    const CliOutcome resumed =
        runCli({"resume", "--out", dir.file("all.csv"), "--report", dir.file("report.csv")});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    // Compares the whole lists: a missing record, one written twice and one under the wrong source
    // would all show.
    EXPECT_EQ(exportedRecordSet(dir.read("all.csv")), expected) << resumed.err.toStdString();
    // Every task ended once, four of each source.
    const QList<QStringList> rows = reportRows(dir.read("report.csv"));
    ASSERT_EQ(rows.size(), 8);
    QMap<QString, int> perSource;
    for (const QStringList &row : rows) {
        EXPECT_TRUE(row.value(5) == "finished" || row.value(5) == "watchdog")
            << row.join(u',').toStdString();
        // Column 4 is the source. With eight rows in all, four for each source mean that no task
        // was listed twice or left out.
        ++perSource[row.value(4)];
    }
    EXPECT_EQ(perSource.values(), (QList<int>{4, 4})) << perSource.keys().join(u' ').toStdString();
}

// Every key used up for the day: the run stops interrupted (exit 6), the store remembers the
// keys until the China day ends, and resume with a key added finishes the run.
TEST_F(CliProcessTest, UsedUpKeysStopTheRunAndResumeWithANewKeyFinishesIt)
{
    const QString usedUp = "KEY-AAAAAAAAAA";
    services.setDefaultCount(25);
    services.setKeysOutOfDailyQuota({usedUp});
    // Two cities without districts: two tasks.
    const QStringList collect = {"collect", "--source",  "tencent", "--city", "东莞市", "--city",
                                 "中山市",  "--keyword", "酒店",    "--key",  usedUp};
    // Counts the searches the Tencent fake received with a key. This is how the test sees that a
    // used-up key is left alone, which the output of the program could not prove.
    const auto askedWith = [&](const QString &key) {
        int n = 0;
        for (const auto &r : services.requests("/ws/place/v1/search"))
            n += r.params.value("key") == key;
        return n;
    };

    const CliOutcome first = runCli(collect);
    EXPECT_EQ(first.exitCode, 6) << first.err.toStdString();
    EXPECT_TRUE(first.err.contains(u("腾讯地图的所有key今天都已用完"))) << first.err.toStdString();
    // Asked once for the first task and told that the quota is gone. The second task must not try
    // the same key again.
    EXPECT_EQ(askedWith(usedUp), 1);

    // The store knows the key rests: the service is not asked with it again today.
    const CliOutcome again = runCli({"resume", "--key", usedUp});
    // A new process ends with the same exit code, and the count stays at 1: it learned of the
    // used-up key from the store and not from the service.
    EXPECT_EQ(again.exitCode, 6) << again.err.toStdString();
    EXPECT_EQ(askedWith(usedUp), 1);

    // The used-up key is given first, so the run has to pass over it and go to the second one
    // without asking.
    const CliOutcome resumed =
        runCli({"resume", "--key", usedUp, "--key", "KEY-BBBBBBBBBB", "--out", dir.file("all.csv"),
                "--report", dir.file("report.csv")});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    EXPECT_EQ(askedWith(usedUp), 1);
    // Two tasks with 25 places each. The stopped attempts before have neither lost nor doubled any
    // of them.
    EXPECT_EQ(exportedRecordSet(dir.read("all.csv")).size(), 50);
    const QByteArray report = dir.read("report.csv");
    const QStringList header = QString::fromUtf8(report.mid(3)).section("\r\n", 0, 0).split(u',');
    EXPECT_EQ(header.mid(header.size() - 2), (QStringList{"key", "quota met"}));
    const QList<QStringList> rows = reportRows(report);
    ASSERT_EQ(rows.size(), 2);
    for (const QStringList &row : rows) {
        EXPECT_EQ(row.value(5), "finished") << row.join(u',').toStdString();
        // The last column but one. The row names the last four characters of the key that was
        // used, and the report must not hold the whole key, since such files get passed on.
        EXPECT_EQ(row.value(row.size() - 2), "BBBB") << "only the key's end is named";
        EXPECT_FALSE(report.contains("KEY-BBBBBBBBBB"));
    }
}

TEST_F(CliProcessTest, AStoppedRunIsContinuedAndNothingElseIs)
{
    // A folder without a store gets the same answer as one whose runs are all finished.
    EXPECT_EQ(runCli({"resume"}).exitCode, 3) << "no run yet";
    services.setDefaultCount(45);
    services.setSlowMs(200);
    services.setFailure(FakeMapServices::Failure::Slow);
    startCli(kResumeRun);
    QString err;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            err += QString::fromLocal8Bit(process.readAllStandardError());
            // At the third task two are done, one is under way and others have not begun, so that
            // `resume` meets all three kinds.
            return err.contains("task 3 of");
        },
        60000));
    ::kill(pid_t(process.processId()), SIGTERM);
    const CliOutcome stopped = finish();
    EXPECT_EQ(stopped.exitCode, 130) << stopped.err.toStdString();
    services.setFailure(FakeMapServices::Failure::None);
    const CliOutcome resumed = runCli({"resume", "--report", dir.file("report.csv")});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    const QList<QStringList> rows = reportRows(dir.read("report.csv"));
    // The report has the tasks from before the signal and those done after it, not only the part
    // that `resume` worked on.
    EXPECT_GT(rows.size(), 3);
    for (const QStringList &row : rows)
        EXPECT_TRUE(row.value(5) == "finished" || row.value(5) == "watchdog")
            << row.join(u',').toStdString();
}

TEST_F(CliProcessTest, TheReportTellsCappedAndFailedSearches)
{
    services.setCount(u("东莞市"), 250); // more than the 10 pages of 20 the service gives
    services.setCount(u("佛山市"), 5);
    // The second argument limits the failure to one request. 佛山市 is given first, so its search
    // gets the error and 东莞市 is answered normally.
    services.setFailure(FakeMapServices::Failure::WrongKey, 1); // the very first page
    const CliOutcome o = runCli({"collect", "--source", "tencent", "--city", "佛山市", "--city",
                                 "东莞市", "--keyword", "酒店", "--no-county", "--key",
                                 "KEY-0123456789", "--report", dir.file("report.csv")});
    // One failed task is enough for exit 5, although the other tasks brought records.
    EXPECT_EQ(o.exitCode, 5) << o.err.toStdString();
    const QList<QStringList> rows = reportRows(dir.read("report.csv"));
    ASSERT_GE(rows.size(), 2) << dir.read("report.csv").toStdString();
    // task,city,district,keyword,source,state,message,pages,records seen,accepted,...
    const QStringList &failed = rows.first();
    EXPECT_EQ(failed.value(1), u("佛山市"));
    EXPECT_EQ(failed.value(5), "error");
    EXPECT_FALSE(failed.value(6).isEmpty());
    QStringList capped;
    for (const QStringList &row : rows) {
        // An empty district means the search over the whole city, which is the one that meets the
        // limit of the service.
        if (row.value(1) == u("东莞市") && row.value(2).isEmpty())
            capped = row;
    }
    ASSERT_FALSE(capped.isEmpty());
    // Reaching the limit is no error: the records that the service did give are kept, and the
    // columns below tell that there were more.
    EXPECT_NE(capped.value(5), "error");
    EXPECT_EQ(capped.value(7), "10");
    // Ten pages of 20 are 200 of the 250 places. The total given by the service, further down,
    // lets the reader see that 50 are missing.
    EXPECT_EQ(capped.value(9), "200");
    // ...,service total,limit reached,started,ended,key,quota met
    EXPECT_EQ(capped.value(capped.size() - 6), "250") << "the service's total";
    EXPECT_EQ(capped.value(capped.size() - 5), "Tencent: 10 pages");
    EXPECT_EQ(capped.value(capped.size() - 2), "6789") << "the key's end";
    // Empty, because the key was not used up: the limit met here is that of one search and not the
    // daily quota.
    EXPECT_EQ(capped.value(capped.size() - 1), "");
    EXPECT_TRUE(o.err.contains("reached a limit or failed")) << o.err.toStdString();
}
