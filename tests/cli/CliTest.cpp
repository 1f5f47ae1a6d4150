// torvane-cli: its arguments, and whole runs as a separate process against the local fakes.
#include "app/CliOptions.h"

#include "support/CliProcess.h"
#include "support/FakeMapServices.h"
#include "support/TempDir.h"

#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace torvane;
using namespace torvane::test;

namespace {

struct ArgsCase {
    const char *name;
    QStringList arguments;
    bool ok;
    const char *errorPart;
};
void PrintTo(const ArgsCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliArgumentsTest : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(CliArgumentsTest, AcceptsOrExplains)
{
    QString error;
    const auto options = parseCliArguments(GetParam().arguments, &error);
    EXPECT_EQ(options.has_value(), GetParam().ok) << error.toStdString();
    if (!GetParam().ok) {
        EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().errorPart))) << error.toStdString();
    }
}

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

TEST(CliArguments, OptionsAreTakenAsGiven)
{
    TempDir dir;
    dir.write("cities.txt", "广州市\n\n 深圳市 \r\n");
    QString error;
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
                                      "x.csv"},
                                     &error);
    ASSERT_TRUE(o) << error.toStdString();
    EXPECT_EQ(o->source, 7);
    EXPECT_EQ(o->ticks, uList({"广东省"}));
    EXPECT_EQ(o->cities, uList({"北京市", "广州市", "深圳市"}));
    EXPECT_FALSE(o->countyLevel);
    EXPECT_EQ(o->dedup, DedupMode::Phone);
    EXPECT_TRUE(o->noLandline);
    EXPECT_TRUE(o->keepNoContact);
    EXPECT_EQ(o->key, "KEY-0123456789");
    EXPECT_EQ(o->out, "x.csv");
}

// ---- the program itself ----

class CliProcessTest : public ::testing::Test {
protected:
    CliProcessTest()
    {
        services.start();
        services.pointSettingsAt(dir.path());
    }
    void startCli(const QStringList &arguments) { cli.start(arguments); }
    CliOutcome finish() { return cli.finish(); }
    CliOutcome runCli(const QStringList &arguments) { return cli.run(arguments); }

    TempDir dir;
    FakeMapServices services;
    CliProcess cli{dir, 20};
    QProcess &process = cli.process;
};

TEST_F(CliProcessTest, CollectsFromTencentIntoACsvFile)
{
    services.setDefaultCount(25);
    const CliOutcome o = runCli({"collect", "--source", "tencent", "--city", "东莞市", "--keyword",
                                 "酒店", "--key", "KEY-0123456789", "--out", dir.file("out.csv")});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("done: 1 tasks, 25 records accepted")) << o.err.toStdString();
    const QByteArray csv = dir.read("out.csv");
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF")) << "byte-order mark";
    const QStringList lines = QString::fromUtf8(csv.mid(3)).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 26);
    EXPECT_TRUE(lines[0].startsWith(u("编号,标题名称,手机,座机,地址,城市,关键字,数据源")));
    EXPECT_TRUE(lines[1].contains(FakeMapServices::title(u("东莞市"), u("酒店"), 0)));
    EXPECT_TRUE(lines[1].contains(FakeMapServices::mobile(u("东莞市"), u("酒店"), 0)));
    EXPECT_EQ(services.requests().first().params["key"], "KEY-0123456789");
}

TEST_F(CliProcessTest, TicksAndTypedCitiesBuildTheCityListForTianditu)
{
    services.setDefaultCount(2);
    const CliOutcome o = runCli({"collect", "--source", "tianditu", "--tick", "直辖市", "--city",
                                 "东莞市", "--keyword", "酒店", "--out", dir.file("out.txt")});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("done: 5 tasks, 10 records accepted")) << o.err.toStdString();
    const QStringList numbers = QString::fromUtf8(dir.read("out.txt"))
                                    .split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    EXPECT_EQ(numbers.size(), 10);
    // The second run in the same folder finds them all again: duplicates of kept records.
    const CliOutcome again = runCli({"collect", "--source", "tianditu", "--city", "东莞市",
                                     "--keyword", "酒店", "--out", dir.file("again.csv")});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(again.err.contains("0 records accepted")) << again.err.toStdString();
    EXPECT_TRUE(again.err.contains("duplicate 2")) << again.err.toStdString();
}

TEST_F(CliProcessTest, BadArgumentsGiveUsageAndExitCode2)
{
    CliOutcome o = runCli({"collect", "--source", "tencent"});
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_TRUE(o.err.contains("Usage: torvane-cli collect")) << o.err.toStdString();
    o = runCli({"collect", "--source", "tencent", "--city", "东莞市", "--keyword", "k", "--out",
                dir.file("out.pdf")});
    EXPECT_EQ(o.exitCode, 2);
    o = runCli({"collect", "--source", "tianditu", "--tick", "火星", "--keyword", "k"});
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_TRUE(o.err.contains(u("火星")));
    startCli({"--help"});
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().contains("--source"));
}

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
    QStringList arguments{"collect",   "--source",  "tencent", "--city",
                          u("东莞市"), "--keyword", u("酒店")};
    for (QString argument : c.arguments)
        arguments.append(argument.replace("DIR", dir.path()));
    const CliOutcome o = runCli(arguments);
    EXPECT_EQ(o.exitCode, c.exitCode) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(u(c.said))) << o.err.toStdString();
    EXPECT_TRUE(services.requests().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliEarlyExitTest,
    ::testing::Values(
        EarlyExitCase{"OutInAMissingFolder",
                      {"--key", "KEY-0123456789", "--out", "DIR/missing/out.csv"},
                      2,
                      "does not exist"},
        EarlyExitCase{"OutIsAFolder", {"--key", "KEY-0123456789", "--out", "DIR"}, 2, ""},
        EarlyExitCase{"KeyOfTheWrongForm", {"--key", " short "}, 2, "at least 10 characters"},
        EarlyExitCase{"KeySeparatorInAKeyword",
                      {"--key", "KEY-0123456789", "--keyword", "x@@@y"},
                      2,
                      "x@@@y"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CliProcessTest, ASettingsFileThatCannotBeReadIsAFatalError)
{
    QFile::remove(dir.file("app/app.ini"));
    QDir(dir.path()).mkpath("app/app.ini");
    const CliOutcome o = runCli({"collect", "--source", "tencent", "--city", u("东莞市"),
                                 "--keyword", u("酒店"), "--key", "KEY-0123456789"});
    EXPECT_EQ(o.exitCode, 1) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("app.ini")) << o.err.toStdString();
}

TEST_F(CliProcessTest, ServiceErrorsCompleteTheRunWithExitCode5AndAreListed)
{
    services.setFailure(FakeMapServices::Failure::WrongKey);
    const CliOutcome o = runCli({"collect", "--source", "tencent", "--city", u("东莞市\n中山市"),
                                 "--keyword", u("酒店"), "--key", "KEY-0123456789"});
    EXPECT_EQ(o.exitCode, 5) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("service problems:")) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(u("  东莞市  酒店: 腾讯地图："))) << o.err.toStdString();
}

TEST_F(CliProcessTest, ControlCharactersOfTheInputsReachNoTerminal)
{
    services.setDefaultCount(1);
    const CliOutcome o = runCli({"collect", "--source", "tianditu", "--city", u("东莞市"),
                                 "--keyword", u("酒\x07店\x1b[2J")});
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_FALSE(o.err.contains(QChar(0x1b)));
    EXPECT_FALSE(o.err.contains(QChar(0x07)));
    EXPECT_TRUE(o.err.contains(u("酒\\u0007店\\u001b[2J"))) << o.err.toStdString();
}

TEST_F(CliProcessTest, TerminationStopsCleanlyAndKeepsWhatWasAccepted)
{
    services.setDefaultCount(3);
    services.setSlowMs(300);
    services.setFailure(FakeMapServices::Failure::Slow);
    startCli({"collect", "--source", "tianditu", "--city", "东莞市\n中山市\n佛山市\n珠海市",
              "--keyword", "酒店\n餐饮\n宾馆", "--out", dir.file("part.csv")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return services.requests().size() >= 3; }, 30000));
    ::kill(pid_t(process.processId()), SIGTERM);
    const CliOutcome o = finish();
    EXPECT_EQ(o.exitCode, 130) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("interrupted"));
    const QStringList lines =
        QString::fromUtf8(dir.read("part.csv").mid(3)).split("\r\n", Qt::SkipEmptyParts);
    EXPECT_GE(lines.size(), 1 + 3); // the header and at least the first task's places
}

} // namespace
