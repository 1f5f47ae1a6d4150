// Portable or installed: the decision from the program folder, and the user's data folder.
#include "common/ProgramMode.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

// Checks how the program folder decides between Portable and Installed, and where the user's data
// goes. Rows with a relative folder are built under a fresh temporary folder, with the marker or
// the permissions they ask for; absolute ones are passed on as plain text, so nothing under /usr
// is created. The data folder test changes a process-wide variable and relies on a guard object to
// put the old value back.
struct ModeCase {
    const char *name;
    const char *folder; // absolute, or under the test's temporary folder when relative
    bool marker;        // the package's marker file lies in the folder
    bool readOnly;      // the folder refuses writes (to everyone but root)
    ProgramMode expected;
};
void PrintTo(const ModeCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProgramModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ProgramModeTest, IsDecidedByTheLayoutAndNeverByWriteAccess)
{
    const ModeCase &c = GetParam();
    TempDir dir;
    QString folder = QString::fromUtf8(c.folder);
    // The marker and readOnly fields take effect only in this branch; a row with an absolute
    // folder gains nothing by setting them.
    if (QDir::isRelativePath(folder)) {
        folder = dir.file(folder);
        ASSERT_TRUE(QDir().mkpath(folder));
        if (c.marker)
            dir.write(QString::fromUtf8(c.folder) + u'/' +
                          QString::fromLatin1(kInstalledLayoutMarker),
                      "installed\n");
        if (c.readOnly) {
            // Read and execute stay on, so the folder can still be searched for the marker while
            // new files are refused.
            ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
    }
    // EXPECT, not ASSERT: after a mismatch the test must still go on to give the write permission
    // back.
    EXPECT_EQ(programModeOf(folder), c.expected);
    if (c.readOnly)
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// "/usrdata" shares its first letters with "/usr" but is not below it, and "/usr/../tmp/torvane"
// really means "/tmp/torvane"; a plain prefix comparison would get both wrong.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramModeTest,
    ::testing::Values(
        ModeCase{"BuildFolder", "build/bin", false, false, ProgramMode::Portable},
        ModeCase{"ReadOnlyCopy", "readonly/bin", false, true, ProgramMode::Portable},
        ModeCase{"MarkerBesideTheExecutables", "opt/torvane", true, false, ProgramMode::Installed},
        ModeCase{"PackageFolder", "/usr/lib/torvane", false, false, ProgramMode::Installed},
        ModeCase{"LocalPrefix", "/usr/local/lib/torvane", false, false, ProgramMode::Installed},
        ModeCase{"NotUnderUsr", "/usrdata/torvane", false, false, ProgramMode::Portable},
        ModeCase{"BuildInASourceTreeUnderUsr", "/usr/src/torvane/build/bin", false, false,
                 ProgramMode::Portable},
        ModeCase{"LeavesUsrByDotDot", "/usr/../tmp/torvane", false, false, ProgramMode::Portable}),
    [](const auto &info) { return std::string(info.param.name); });

// Restores an environment variable when the test ends.
class EnvironmentVariable {
public:
    // Keeps the pointer, not a copy of the name, so the name must outlive the object, as a string
    // literal does.
    explicit EnvironmentVariable(const char *name)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), value_(qgetenv(name))
    {
    }
    ~EnvironmentVariable()
    {
        // qgetenv() gives an empty array for an unset variable and for an empty one; had_ tells
        // them apart.
        if (had_)
            qputenv(name_, value_);
        else
            qunsetenv(name_);
    }
    void set(const QByteArray &value) const { qputenv(name_, value); }
    void unset() const { qunsetenv(name_); }

private:
    const char *name_;
    bool had_;
    QByteArray value_;
};

TEST(UserDataFolder, FollowsAnAbsoluteXdgDataHomeElseTheHomeFolder)
{
    const EnvironmentVariable xdg("XDG_DATA_HOME");
    xdg.set("/srv/data");
    EXPECT_EQ(userDataFolder(), QStringLiteral("/srv/data/Torvane"));
    // A relative XDG_DATA_HOME is ignored, as the XDG rules say.
    xdg.set("relative/data");
    EXPECT_EQ(userDataFolder(), QDir::home().filePath(QStringLiteral(".local/share/Torvane")));
    xdg.unset();
    EXPECT_EQ(userDataFolder(), QDir::home().filePath(QStringLiteral(".local/share/Torvane")));
}

} // namespace
