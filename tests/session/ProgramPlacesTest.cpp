// Where the program keeps its files in each mode, and a session opened in the installed places
// with a program folder that refuses writes.
#include "session/ProgramPlaces.h"

#include "common/Files.h"

#include "support/TempDir.h"
#include "support/WriteProtection.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

// The program in /opt/t/bin, started from /home/u/work; the user's data folder
// /home/u/.local/share/Torvane.
struct PlacesCase {
    const char *name;
    ProgramMode mode;
    ProgramClient client;
    const char *dataOverride;
    const char *store;
    const char *settingsFolder; // app/app.ini under it
    const char *dataFolder;     // "" for the standard data folder
    const char *library;        // "" for libs/jqlite under the settings folder
    const char *cache;
    const char *profile; // the browser's cookies and storage; "" for the engine's own place
    const char *logs;    // the folder of logs/; "" for the data folder
};
void PrintTo(const PlacesCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProgramPlacesTest : public ::testing::TestWithParam<PlacesCase> {};

TEST_P(ProgramPlacesTest, PutEachFileWhereItsModeKeepsIt)
{
    const PlacesCase &c = GetParam();
    const ProgramPlaces places =
        programPlaces(c.mode, c.client, "/opt/t/bin", "/home/u/work",
                      "/home/u/.local/share/Torvane", QString::fromUtf8(c.dataOverride));
    EXPECT_EQ(places.mode, c.mode);
    EXPECT_EQ(places.programFolder, "/opt/t/bin");
    EXPECT_EQ(places.session.storePath, c.store);
    EXPECT_EQ(places.session.workingDirectory, c.settingsFolder);
    EXPECT_EQ(places.settingsFile(), QString::fromUtf8(c.settingsFolder) + "/app/app.ini");
    EXPECT_EQ(places.session.dataFolder, c.dataFolder);
    EXPECT_EQ(places.session.libraryFile, c.library);
    EXPECT_EQ(places.cacheFolder, c.cache);
    EXPECT_EQ(places.profileFolder, c.profile);
    EXPECT_EQ(places.session.logFolder, c.logs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramPlacesTest,
    ::testing::Values(
        // Portable: as the build lays the program out.
        PlacesCase{"PortableWindow", ProgramMode::Portable, ProgramClient::Window, "",
                   "/opt/t/bin/ziv.db", "/home/u/work", "", "", "/home/u/work/cache",
                   "/home/u/work/browser", "/home/u/work"},
        PlacesCase{"PortableCommandLine", ProgramMode::Portable, ProgramClient::CommandLine, "",
                   "/home/u/work/ziv.db", "/home/u/work", "", "", "/home/u/work/cache",
                   "/home/u/work/browser", "/home/u/work"},
        // Installed: everything of the user's in the data folder, the library in the program's.
        PlacesCase{"InstalledWindow", ProgramMode::Installed, ProgramClient::Window, "",
                   "/home/u/.local/share/Torvane/ziv.db", "/home/u/.local/share/Torvane",
                   "/home/u/.local/share/Torvane", "/opt/t/bin/libs/jqlite",
                   "/home/u/.local/share/Torvane/cache", "", ""},
        PlacesCase{"InstalledCommandLine", ProgramMode::Installed, ProgramClient::CommandLine, "",
                   "/home/u/.local/share/Torvane/ziv.db", "/home/u/.local/share/Torvane",
                   "/home/u/.local/share/Torvane", "/opt/t/bin/libs/jqlite",
                   "/home/u/.local/share/Torvane/cache", "", ""},
        // --data: that folder instead, in either mode; a relative one from the working folder.
        PlacesCase{"InstalledWithData", ProgramMode::Installed, ProgramClient::CommandLine,
                   "/srv/runs/a", "/srv/runs/a/ziv.db", "/srv/runs/a", "/srv/runs/a",
                   "/opt/t/bin/libs/jqlite", "/srv/runs/a/cache", "/srv/runs/a/browser", ""},
        PlacesCase{"PortableWithRelativeData", ProgramMode::Portable, ProgramClient::CommandLine,
                   "runs/../b", "/home/u/work/b/ziv.db", "/home/u/work/b", "/home/u/work/b",
                   "/opt/t/bin/libs/jqlite", "/home/u/work/b/cache", "/home/u/work/b/browser", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ProgramPlaces, TheRunLogLineNamesTheModeAndTheFolders)
{
    const QString line = programPlaces(ProgramMode::Installed, ProgramClient::Window, "/usr/lib/t",
                                       "/", "/home/u/.local/share/Torvane")
                             .describe();
    EXPECT_TRUE(line.startsWith("mode: installed")) << line.toStdString();
    EXPECT_TRUE(line.contains("/home/u/.local/share/Torvane/ziv.db")) << line.toStdString();
}

// An installed program whose folder refuses writes: the session keeps the store, the division
// list and the log in the fresh data folder, and writes nothing into the program folder.
TEST(ProgramPlaces, AnInstalledSessionOpensInAFreshDataFolderAndLeavesTheProgramFolder)
{
    TempDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("program/libs"));
    dir.write("program/libs/jqlite", "/* library */");
    WriteProtection protection;
    const bool protectedFolder = protection.protect(dir.file("program"));

    const ProgramPlaces places =
        programPlaces(ProgramMode::Installed, ProgramClient::Window, dir.file("program"),
                      dir.path(), dir.file("home/.local/share/Torvane"));
    prepareDataFolder(places);
    {
        CollectionSession session(places.session);
        ASSERT_FALSE(session.open()) << storeProblemText(session.storeProblem()).toStdString();
        session.log(places.describe());
        session.flush();
    }
    const QDir data(dir.file("home/.local/share/Torvane"));
    EXPECT_TRUE(data.exists("ziv.db"));
    EXPECT_TRUE(data.exists("cityarea.txt"));
    EXPECT_TRUE(data.exists("app"));
    QFile log(data.filePath("logs/torvane.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("mode: installed"));
    protection.release();
    EXPECT_EQ(QDir(dir.file("program")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"libs"})
        << (protectedFolder ? "" : "(the folder could not be made read-only here)");
}

TEST(ProgramPlaces, ADataFolderThatCannotBeMadeIsAnError)
{
    TempDir dir;
    dir.write("taken", "a file where the folder should be");
    const ProgramPlaces places =
        programPlaces(ProgramMode::Portable, ProgramClient::CommandLine, dir.path(), dir.path(),
                      QString(), dir.file("taken"));
    EXPECT_THROW(prepareDataFolder(places), FileError);
}

} // namespace
