// Folders, the data folder and GBK text files.
#include "common/Files.h"

#include "common/Gbk.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace torvane;
using torvane::test::TempDir;

namespace {

// Sets or clears APPDATA for one test.
class AppDataScope {
public:
    // A null pointer means the variable is to be unset, which differs from setting it to an empty
    // text. The old state is saved in the initializers, before the body changes anything.
    explicit AppDataScope(const QString *value)
        : had_(qEnvironmentVariableIsSet("APPDATA")), old_(qgetenv("APPDATA"))
    {
        if (value)
            qputenv("APPDATA", value->toLocal8Bit());
        else
            qunsetenv("APPDATA");
    }
    ~AppDataScope()
    {
        // An unset variable and an empty one both read back as an empty array, so the flag decides
        // whether to restore or to unset.
        if (had_)
            qputenv("APPDATA", old_);
        else
            qunsetenv("APPDATA");
    }

private:
    bool had_;
    QByteArray old_;
};

TEST(EnsureDirectory, CreatesOneLevelOnlyAndIsSilent)
{
    TempDir dir;
    ensureDirectory(dir.file("a"));
    EXPECT_TRUE(QFileInfo(dir.file("a")).isDir());
    ensureDirectory(dir.file("a"));   // existing: nothing happens
    // Two missing levels: since "x" isn't there, "y" can't be made, and "x" must not appear as a
    // side effect.
    ensureDirectory(dir.file("x/y")); // parent missing: silently nothing
    EXPECT_FALSE(QFileInfo::exists(dir.file("x")));
}

TEST(DataFolder, UsesAppDataWhenItNamesAFolder)
{
    TempDir dir;
    const QString appData = dir.path();
    AppDataScope scope(&appData);
    EXPECT_EQ(dataFolder(), QDir(appData).filePath("Torvane"));
    // Asking for the folder also creates it.
    EXPECT_TRUE(QFileInfo(dir.file("Torvane")).isDir());
}

TEST(DataFolder, FallsBackToTheUserDataLocation)
{
    TempDir dir;
    const QString missing = dir.file("does-not-exist");
    // Two cases lead to the fallback: no variable at all, and one naming a folder that doesn't
    // exist. The cast gives both list elements the same type, without which the list's type can't
    // be deduced.
    for (const QString *value : {static_cast<const QString *>(nullptr), &missing}) {
        AppDataScope scope(value);
        const QString folder = dataFolder();
        EXPECT_EQ(folder, QDir(dataRootFallback()).filePath("Torvane"));
        EXPECT_TRUE(QFileInfo(folder).isDir());
    }
    // The fallback must not create the folder that the variable wrongly named.
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST(ReadGbkLines, SplitsAtEveryLineEndAndDecodesGbk)
{
    TempDir dir;
    // Holds the three kinds of line end, "\r\n", "\n" and "\r". The pair counts as one end, so no
    // empty line shows up between the first two entries.
    dir.write("t.txt", toGbk(QString::fromUtf8("110000 北京市\r\n110100 市辖区\nx\ry")));
    EXPECT_EQ(readGbkLines(dir.file("t.txt")),
              (QStringList{QString::fromUtf8("110000 北京市"), QString::fromUtf8("110100 市辖区"),
                           "x", "y"}));
    dir.write("empty.txt", "");
    EXPECT_EQ(readGbkLines(dir.file("empty.txt")), QStringList());
    // A line end closes a line and doesn't open another: two of them give "a" and one empty line,
    // not two empty lines.
    dir.write("end.txt", "a\r\n\r\n");
    EXPECT_EQ(readGbkLines(dir.file("end.txt")), (QStringList{"a", ""}));
}

TEST(ReadGbkLines, MissingFileRaises)
{
    TempDir dir;
    // A missing file raises, so callers can tell it from an empty one, which gives an empty list.
    EXPECT_THROW(readGbkLines(dir.file("none.txt")), std::runtime_error);
}

} // namespace
