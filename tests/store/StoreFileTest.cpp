// The store at program start (files that cannot be used, moving them aside, a new store, an
// earlier program's store), the export's snapshot beside a run, and writes that fail.
#include "store/StoreFile.h"

#include "common/Gbk.h"
#include "store/RecordWriter.h"
#include "store/SqliteDb.h"
#include "store/StoreSnapshot.h"
#include "store/TaskStore.h"
#include "support/FaultVfs.h"
#include "support/StoreQueries.h"
#include "support/TempDir.h"
#include "support/WriteProtection.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

// Drives prepareStore, moveStoreAside, StoreSnapshot and RecordWriter against real files, each
// test in its own temporary folder. A test builds a state on disk, makes the call, then reads the
// file back by path to see what it holds. The StoreProblem that prepareStore returns converts to
// false when the store can be used, so EXPECT_FALSE(prepareStore(...)) is the check for success.
// Cases that differ only in how a file is spoiled or a write refused are tables of lambdas or
// numbers run through one TEST_P body.
StoredRecord record(int i)
{
    // Only the title depends on `i`: record(7) is titled 店7, which lets a test check which records
    // come back and in what order.
    return {"2026-12-13 10:15:00",
            QStringLiteral("店%1").arg(i),
            "13800138000",
            "",
            "",
            "",
            "",
            "",
            "",
            "",
            "",
            ""};
}

class StoreFileTest : public ::testing::Test {
protected:
    QString path() const { return dir.file("ziv.db"); }
    // The files of the folder other than the store's lock, by name.
    QStringList files() const
    {
        // Folders are listed too, so a leftover folder also breaks a comparison with the expected
        // names. Hidden entries do not appear, since QDir::Hidden is not asked for.
        return QDir(dir.path())
            .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    // A store as an earlier program left it: its tables, a rollback journal, no version.
    void writeEarlierStore(int records)
    {
        // createTables is used without prepareStore because prepareStore would already set the
        // version and switch the journal to WAL. The temporary store is gone before the writer
        // opens the file.
        TaskStore(path()).createTables();
        // There is no flush: the records must be in the file once the writer is destroyed at the
        // end of the function. The tests that later count 3 or 25 rows rely on it.
        RecordWriter writer(path());
        for (int i = 0; i < records; ++i)
            writer.append(record(i));
    }

    TempDir dir;
};

// ---- files that cannot be used ----

struct BadFileCase {
    // Becomes the last part of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char *name;
    // Called while nothing exists at `path` yet; it has to leave the spoiled file there with its
    // handles closed.
    std::function<void(const QString &path)> make;
    StoreProblem::Kind kind;
};
// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const BadFileCase &c, std::ostream *os)
{
    *os << c.name;
}

// The file is closed when `file` goes out of scope, so the bytes are written before the next step.
// A failed ASSERT_TRUE leaves only this helper, not the test that called it, and needs the helper
// to return void.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void makeDatabase(const QString &path, const QByteArray &sql)
{
    SqliteDb db(path);
    db.exec(sql);
}

class BadStoreFileTest : public StoreFileTest, public ::testing::WithParamInterface<BadFileCase> {};

// The order matters: the file is checked after prepareStore and before the move, so a change can
// be blamed on the right call. The last comparison shows that making the new store did not touch
// the one moved aside.
TEST_P(BadStoreFileTest, IsReportedLeftAsItWasAndMovedAsideWhole)
{
    const BadFileCase &c = GetParam();
    c.make(path());
    const QByteArray before = dir.read("ziv.db");

    const StoreProblem problem = prepareStore(path());
    EXPECT_EQ(problem.kind, c.kind) << problem.reason.toStdString();
    EXPECT_EQ(problem.path, path());
    EXPECT_TRUE(problem.canReset());
    EXPECT_EQ(dir.read("ziv.db"), before) << "the file was changed";
    // A journal beside the file would mean that a write transaction had been started on a file
    // that is only to be looked at.
    EXPECT_FALSE(QFileInfo::exists(path() + "-journal"));

    // The time is passed in, which makes the new name predictable: 2026-12-13 10:15:00 gives
    // ziv-20261213-101500.db.
    const QString moved = moveStoreAside(path(), QDateTime(QDate(2026, 12, 13), QTime(10, 15)));
    EXPECT_EQ(moved, dir.file("ziv-20261213-101500.db"));
    EXPECT_EQ(dir.read("ziv-20261213-101500.db"), before);
    EXPECT_FALSE(QFileInfo::exists(path()));

    EXPECT_FALSE(prepareStore(path())) << "a new store after the old one was moved";
    EXPECT_EQ(storedCount(path()), 0);
    EXPECT_EQ(dir.read("ziv-20261213-101500.db"), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadStoreFileTest,
    ::testing::Values(
        BadFileCase{"Garbage", [](const QString &p) { writeFile(p, QByteArray(20000, 'x')); },
                    StoreProblem::NotADatabase},
        BadFileCase{"ZeroLength", [](const QString &p) { writeFile(p, {}); },
                    StoreProblem::NotADatabase},
        BadFileCase{"DamagedHeader",
                    [](const QString &p) {
                        // A real store is made first, so that only the two bytes changed below
                        // stand between this file and a usable one.
                        TaskStore(p).createTables();
                        QFile file(p);
                        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                        file.seek(16); // the page size
                        // SQLite reads these bytes as a big-endian number, here 0x0103 = 259. A
                        // page size must be a power of two, so the header is refused although the
                        // rest of the file is whole.
                        file.write("\x01\x03", 2);
                    },
                    StoreProblem::NotADatabase},
        BadFileCase{"NewerProgram",
                    [](const QString &p) {
                        TaskStore(p).createTables();
                        // Counts as newer only while kStoreVersion is below 2; raise this number
                        // together with the store's version.
                        makeDatabase(p, "PRAGMA user_version = 2");
                    },
                    StoreProblem::NewerProgram},
        BadFileCase{"AnotherProgramsDatabase",
                    [](const QString &p) {
                        makeDatabase(p, "CREATE TABLE customers (id INTEGER, name TEXT);"
                                        "INSERT INTO customers VALUES (1, 'a')");
                    },
                    StoreProblem::OtherShape},
        BadFileCase{"RecordTableOfAnotherShape",
                    [](const QString &p) {
                        // The table has the right name but not the columns of a record, so finding
                        // the name alone must not be enough to accept the file.
                        makeDatabase(p, "CREATE TABLE ditudata (id INTEGER PRIMARY KEY, name "
                                        "TEXT)");
                    },
                    StoreProblem::OtherShape}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StoreFileTest, AFolderInThePlaceOfTheFileIsNotMoved)
{
    QDir(dir.path()).mkdir("ziv.db");
    const StoreProblem problem = prepareStore(path());
    EXPECT_EQ(problem.kind, StoreProblem::FolderInPlace);
    EXPECT_FALSE(problem.canReset());
    // rmdir removes only an empty folder, so the check that follows also fails if prepareStore had
    // put something inside.
    QDir(dir.path()).rmdir("ziv.db");
    EXPECT_FALSE(prepareStore(path())) << "the next try works once the folder is gone";
}

// ---- a store that refuses writes ----

struct RefusedWritesCase {
    const char *name;
    // Makes the store (or its folder) refuse writes; false when the system does not allow it.
    std::function<bool(const QString &folder, const QString &path, WriteProtection &, FaultVfs &)>
        refuse;
    StoreProblem::Kind kind;
};
void PrintTo(const RefusedWritesCase &c, std::ostream *os)
{
    *os << c.name;
}

class RefusedWritesTest : public StoreFileTest,
                          public ::testing::WithParamInterface<RefusedWritesCase> {};

TEST_P(RefusedWritesTest, AreFoundBeforeAnythingIsWritten)
{
    // An earlier program's store needs its version and journal mode changed, so prepareStore has a
    // reason to write and must meet the refusal.
    writeEarlierStore(3);
    const QByteArray before = dir.read("ziv.db");
    // Neither this object nor the protection is passed to prepareStore; both act beneath it. They
    // are made after the store, so that the setup is not refused.
    FaultVfs faults;
    WriteProtection protection;
    if (!GetParam().refuse(dir.path(), path(), protection, faults))
        GTEST_SKIP() << "this system does not let the test protect files";

    const StoreProblem problem = prepareStore(path());
    EXPECT_EQ(problem.kind, GetParam().kind) << problem.reason.toStdString();
    EXPECT_FALSE(problem.canReset());
    // Every kind of refusal is lifted here, whichever the case used, because the second
    // prepareStore below has to be able to write.
    protection.release();
    faults.stopFailing();
    faults.setReadOnly(false);
    EXPECT_EQ(dir.read("ziv.db"), before);

    EXPECT_FALSE(prepareStore(path())) << "writable again";
    EXPECT_EQ(storedCount(path()), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedWritesTest,
    ::testing::Values(
        RefusedWritesCase{"ReadOnlyFile",
                          [](const QString &, const QString &p, WriteProtection &w, FaultVfs &) {
                              return w.protect(p);
                          },
                          StoreProblem::ReadOnlyFile},
        RefusedWritesCase{"OpenedReadOnlyBySqlite",
                          [](const QString &, const QString &, WriteProtection &, FaultVfs &f) {
                              f.setReadOnly(true);
                              return true;
                          },
                          StoreProblem::ReadOnlyFile},
        RefusedWritesCase{"FullDisk",
                          [](const QString &, const QString &, WriteProtection &, FaultVfs &f) {
                              // With 0 writes left the very first one fails, which must be told
                              // apart from a file that is read-only.
                              f.failWritesAfter(0);
                              return true;
                          },
                          StoreProblem::CannotWrite}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- stores that are used ----

TEST_F(StoreFileTest, AMissingStoreIsMadeWholeUnderItsName)
{
    EXPECT_FALSE(prepareStore(path()));
    // SQLite removes the -wal and -shm files when the last connection closes, so a connection left
    // open by prepareStore would show here as well.
    EXPECT_EQ(files(), QStringList{"ziv.db"}) << "no draft left";
    EXPECT_EQ(queryText(path(), "PRAGMA user_version").toInt(), kStoreVersion);
    EXPECT_EQ(queryText(path(), "PRAGMA journal_mode"), "wal");
    TaskStore store(path());
    store.enqueue({{1, "a", 1}});
    // The parentheses keep the macro from splitting the braced value at its commas.
    EXPECT_EQ(store.claimNextTask(), (QueuedTask{1, "a", 1}));
    // Every connection writes with synchronous=NORMAL (1), never OFF.
    SqliteDb db(path());
    // Unlike the journal mode, this setting is not stored in the file but belongs to the
    // connection, so it is asked through a SqliteDb.
    SqliteStatement synchronous = db.prepare("PRAGMA synchronous");
    ASSERT_TRUE(synchronous.step());
    EXPECT_EQ(synchronous.columnInt64(0), 1);
}

TEST_F(StoreFileTest, AnEarlierProgramsStoreKeepsItsRecordsAndBecomesOurs)
{
    writeEarlierStore(25);
    // The starting point is checked so that the "wal" seen below can only come from prepareStore.
    EXPECT_EQ(queryText(path(), "PRAGMA journal_mode"), "delete");
    EXPECT_FALSE(prepareStore(path()));
    EXPECT_EQ(storedCount(path()), 25);
    EXPECT_EQ(queryText(path(), "PRAGMA user_version").toInt(), kStoreVersion);
    EXPECT_EQ(queryText(path(), "PRAGMA journal_mode"), "wal");
    EXPECT_FALSE(prepareStore(path())) << "and opens again";
}

TEST_F(StoreFileTest, ALogLeftWithoutItsStoreIsMovedAsideNotReadIntoTheNewOne)
{
    // A store with records in its log, whose file then went missing.
    ASSERT_FALSE(prepareStore(dir.file("other.db")));
    SqliteDb keeper(dir.file("other.db")); // keeps the log from being folded into the file
    {
        RecordWriter writer(dir.file("other.db"));
        for (int i = 0; i < 40; ++i)
            writer.append(record(i));
    }
    // The copy gets the name under which SQLite looks for the log of ziv.db, while ziv.db itself
    // does not exist.
    ASSERT_TRUE(QFile::copy(dir.file("other.db-wal"), path() + "-wal"));
    const QByteArray log = dir.read("ziv.db-wal");

    ASSERT_FALSE(prepareStore(path()));
    EXPECT_EQ(storedCount(path()), 0);
    // prepareStore moves the log by itself here and the test gives it no time, so the name is
    // matched by pattern.
    const QStringList kept = QDir(dir.path()).entryList({"ziv-*.db-wal"}, QDir::Files, QDir::Name);
    ASSERT_EQ(kept.size(), 1) << files().join(' ').toStdString();
    EXPECT_EQ(dir.read(kept.front()), log);
}

TEST_F(StoreFileTest, MovingAsideTakesTheCompanionsAndNeverReplacesAFile)
{
    // As a killed program leaves them: the store, its log and its shared-memory index.
    ASSERT_FALSE(prepareStore(path()));
    dir.write("ziv.db-wal", "log");
    dir.write("ziv.db-shm", "index");
    // Takes the name the move would choose first, so the store has to become
    // ziv-20261213-101500-2.db.
    dir.write("ziv-20261213-101500.db", "taken");
    const QString moved = moveStoreAside(path(), QDateTime(QDate(2026, 12, 13), QTime(10, 15)));
    EXPECT_EQ(moved, dir.file("ziv-20261213-101500-2.db"));
    EXPECT_EQ(dir.read("ziv-20261213-101500.db"), "taken");
    // The companions must follow the store's new name, number included, or SQLite would no longer
    // find them beside it.
    EXPECT_EQ(dir.read("ziv-20261213-101500-2.db-wal"), "log");
    EXPECT_EQ(dir.read("ziv-20261213-101500-2.db-shm"), "index");
    EXPECT_FALSE(QFileInfo::exists(path()));
    EXPECT_FALSE(QFileInfo::exists(path() + "-wal"));
    EXPECT_FALSE(QFileInfo::exists(path() + "-shm"));
}

// ---- the export's snapshot beside a run ----

TEST_F(StoreFileTest, ASnapshotNeitherWaitsForNorHoldsUpARunAClearingOrAClaim)
{
    ASSERT_FALSE(prepareStore(path()));
    TaskStore store(path());
    RecordWriter writer(path());
    // SQLite lets one connection write at a time, so the store waits for the writer's open
    // transaction before its own write. The hook refers to `writer`, which must outlive the
    // store's last write.
    store.setBeforeWrite([&] { writer.waitForCommit(); });
    for (int i = 0; i < 100; ++i)
        writer.append(record(i));
    writer.flush();
    store.enqueue({{1, "a", 1}, {2, "b", 1}});

    StoreSnapshot snapshot(path());
    ASSERT_EQ(snapshot.recordCount(), 100);
    int read = 0;
    // Each write below would wait for the reader and fail as "database is locked" without WAL.
    snapshot.forEachRecord([&](const StoredRecord &r) {
        // Runs once, when the eleventh record arrives, so the snapshot's query is still open while
        // another 50 records, a claim and a clearing are written.
        if (read == 10) {
            for (int i = 100; i < 150; ++i)
                writer.append(record(i));
            writer.flush();
            EXPECT_EQ(store.claimNextTask(), (QueuedTask{1, "a", 1}));
            store.clearAll();
        }
        EXPECT_EQ(r.title, QStringLiteral("店%1").arg(read));
        ++read;
    });
    EXPECT_EQ(read, 100) << "the snapshot reads what was there when it was made";
    EXPECT_EQ(snapshot.recordCount(), 100);
    // The writer sees the cleared table while the snapshot still counts 100, which shows that the
    // clearing really took place.
    EXPECT_EQ(writer.storedCount(), 0);
}

TEST_F(StoreFileTest, ASnapshotNeverCreatesOrChangesAFile)
{
    EXPECT_THROW(StoreSnapshot(dir.file("missing.db")), StoreError);
    // SQLite creates a missing file by default when it opens one for writing, so a snapshot has to
    // open it differently.
    EXPECT_FALSE(QFileInfo::exists(dir.file("missing.db")));
    dir.write("garbage.db", QByteArray(5000, 'x'));
    EXPECT_THROW(StoreSnapshot(dir.file("garbage.db")), StoreError);
    EXPECT_EQ(dir.read("garbage.db"), QByteArray(5000, 'x'));
}

// ---- writes that fail ----

struct WriteFailureCase {
    const char *name;
    int committedBefore; // records committed before the disk fills up
    int writesLeft;      // the writes that still succeed
    int appendedAfter;   // records appended once the disk is full
};
void PrintTo(const WriteFailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class WriterFailureTest : public StoreFileTest,
                          public ::testing::WithParamInterface<WriteFailureCase> {};

// Follows a failure through its whole life: it is noticed, announced once to the handler, thrown
// by the next flush, and then forgotten so that the writer can be used again. In FullAfterACommit
// 40 records are committed, the next 10 and record 5000 are lost, and record 6000 brings the count
// to 41.
TEST_P(WriterFailureTest, CountsOnlyWhatItCommittedAndLeavesTheStoreIntact)
{
    const WriteFailureCase &c = GetParam();
    ASSERT_FALSE(prepareStore(path()));
    FaultVfs faults;
    // Atomic because the handler need not run on the test's thread.
    std::atomic<int> handlerCalls{0};
    {
        RecordWriter writer(path());
        writer.setFailureHandler([&] { ++handlerCalls; });
        for (int i = 0; i < c.committedBefore; ++i)
            writer.append(record(i));
        writer.flush();

        faults.failWritesAfter(c.writesLeft);
        for (int i = 0; i < c.appendedAfter; ++i)
            writer.append(record(1000 + i));
        // Waits without throwing even though the commit failed; the error is held back for flush.
        writer.waitForCommit();
        EXPECT_GT(faults.failedWrites(), 0);
        EXPECT_TRUE(writer.failed());
        EXPECT_EQ(handlerCalls.load(), 1);
        writer.append(record(5000)); // dropped: nothing is kept until the failure is reported
        try {
            writer.flush();
            FAIL() << "no error";
        } catch (const StoreError &e) {
            EXPECT_EQ(e.cause(), StoreError::Cause::DiskFull) << e.what();
        }
        // Throwing the error clears the failed state; the disk is still full at this point.
        EXPECT_FALSE(writer.failed());
        EXPECT_EQ(writer.committedCount(), c.committedBefore);

        faults.stopFailing();
        EXPECT_NO_THROW(writer.flush()) << "reported once";
        writer.append(record(6000));
        writer.flush();
        EXPECT_EQ(writer.committedCount(), c.committedBefore + 1);
    }
    // Counted after the writer is gone, so the number comes from the file and must agree with
    // committedCount.
    EXPECT_EQ(storedCount(path()), c.committedBefore + 1);
    EXPECT_EQ(queryText(path(), "PRAGMA integrity_check"), "ok");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterFailureTest,
    ::testing::Values(WriteFailureCase{"FullFromTheStart", 0, 0, 10},
                      WriteFailureCase{"FullAfterACommit", 40, 0, 10},
                      // The disk fills up in the middle of writing a commit's pages.
                      WriteFailureCase{"FullInTheMiddleOfACommit", 40, 3, 600},
                      // Several batches of an open transaction are lost together.
                      WriteFailureCase{"FullAfterBatchesWereWritten", 5, 0, 1000}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
