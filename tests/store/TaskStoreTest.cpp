// The store: tables, the task queue and clearing.
#include "store/TaskStore.h"
#include "store/RecordWriter.h"

#include "common/Gbk.h"
#include "store/SqliteDb.h"
#include "support/TempDir.h"

#include <QFileInfo>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace torvane;
using torvane::test::TempDir;

namespace {

// The keys as a run queues them: ids from `firstId` on, in list order.
QList<QueuedTask> queued(int source, const QStringList &keys, qint64 firstId = 1)
{
    // Ids go up by one for each key: queued(3, {"A", "B", "C"}, 5) gives the ids 5, 6 and 7, all
    // with source 3. An empty list gives no tasks.
    QList<QueuedTask> tasks;
    for (const QString &key : keys)
        tasks.append({firstId++, key, source});
    return tasks;
}

// The members stand in the order of the columns that rows() selects, because it fills them by
// position.
struct Row {
    qint64 id;
    int dituType;
    QString keyword;
    int status;
    int type;
};

class TaskStoreTest : public ::testing::Test {
protected:
    QString path() const { return dir_.file("ziv.db"); }

    // Reads the queue straight from the file, in id order.
    std::vector<Row> rows() const
    {
        // A connection of its own sees only what the store has committed, and it is closed again
        // on return, so it holds no lock on the file.
        SqliteDb db(path());
        SqliteStatement q = db.prepare("SELECT id, ditu_type, keyword, status, type FROM "
                                       "keywordMeta ORDER BY id");
        std::vector<Row> result;
        // The keyword is stored as GBK bytes and has to be decoded before it can be compared with
        // a QString.
        while (q.step())
            result.push_back({q.columnInt64(0), int(q.columnInt64(1)), fromGbk(q.columnBytes(2)),
                              int(q.columnInt64(3)), int(q.columnInt64(4))});
        return result;
    }

    // Gives entries such as "table:ditudata", sorted so that two lists can be compared directly.
    // SQLite's own objects are left out, among them sqlite_sequence, which AUTOINCREMENT brings
    // with it.
    QStringList schemaObjects() const
    {
        SqliteDb db(path());
        SqliteStatement q =
            db.prepare("SELECT type || ':' || name FROM sqlite_master WHERE name NOT LIKE "
                       "'sqlite_%' ORDER BY type, name");
        QStringList result;
        while (q.step())
            result.append(QString::fromUtf8(q.columnBytes(0)));
        return result;
    }

    TempDir dir_;
};

TEST_F(TaskStoreTest, FirstStartCreatesBothTablesAndTheIndex)
{
    TaskStore store(path());
    store.createTables();
    EXPECT_TRUE(QFileInfo::exists(path()));
    const QStringList objects = schemaObjects();
    EXPECT_TRUE(objects.contains("table:ditudata"));
    EXPECT_TRUE(objects.contains("table:keywordMeta"));
    EXPECT_TRUE(objects.contains("index:ditudataIdx1"));

    SqliteDb db(path());
    SqliteStatement q = db.prepare("SELECT sql FROM sqlite_master WHERE name='ditudata'");
    ASSERT_TRUE(q.step());
    // SQLite keeps the text of the CREATE TABLE statement, so this comparison depends on each
    // space and bracket in it, not only on the columns.
    EXPECT_EQ(q.columnBytes(0),
              "CREATE TABLE ditudata ([id] INTEGER PRIMARY KEY AUTOINCREMENT , create_time VARCHAR "
              "(20),[title] VARCHAR (100),[mobile] VARCHAR (60),[phone] VARCHAR (60),[qq] VARCHAR "
              "(60),[address] VARCHAR (100),[url] VARCHAR (60),[city] VARCHAR (60),[keyword] "
              "VARCHAR (60),[datasource] VARCHAR (20),[x] VARCHAR (20),[y] VARCHAR (20))");
    SqliteStatement k = db.prepare("SELECT sql FROM sqlite_master WHERE name='keywordMeta'");
    ASSERT_TRUE(k.step());
    EXPECT_EQ(k.columnBytes(0), "CREATE TABLE keywordMeta ([id] INTEGER PRIMARY KEY "
                                "AUTOINCREMENT,[ditu_type] INTEGER (3),[keyword] VARCHAR "
                                "(60),[status] INTEGER (3),[type] INTEGER (3))");
}

TEST_F(TaskStoreTest, InitTwiceChangesNothing)
{
    TaskStore store(path());
    store.createTables();
    store.enqueue(queued(1, {"a@@@@@@b"}));
    const QStringList before = schemaObjects();
    // The second call meets tables that already exist and must neither fail nor make them anew;
    // the queued row shows that the queue was not replaced.
    store.createTables();
    EXPECT_EQ(schemaObjects(), before);
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(TaskStoreTest, ExistingQueueKeepsItsRowsWhenTheRecordTableIsAdded)
{
    {
        SqliteDb db(path());
        // The additional column tells this table from one made by createTables: it would be gone
        // if the table were dropped and made again.
        db.exec("CREATE TABLE keywordMeta (id INTEGER PRIMARY KEY AUTOINCREMENT, ditu_type "
                "INTEGER, keyword VARCHAR(60), status INTEGER, type INTEGER, extra TEXT)");
        db.exec("INSERT INTO keywordMeta VALUES(null, 3, 'old', 1, 1, 'kept')");
    }
    TaskStore store(path());
    store.createTables();
    const QStringList objects = schemaObjects();
    EXPECT_TRUE(objects.contains("table:ditudata"));
    EXPECT_TRUE(objects.contains("index:ditudataIdx1"));
    SqliteDb db(path());
    SqliteStatement q = db.prepare("SELECT extra, keyword FROM keywordMeta");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.columnBytes(0), "kept");
    EXPECT_EQ(q.columnBytes(1), "old");
}

// SQLite compares table names without regard to case, so creating keywordMeta beside KEYWORDMETA
// would fail. The look-up for existing tables must therefore ignore case too, and the queue must
// work under the name it finds.
TEST_F(TaskStoreTest, TableNamesInOtherLetterCaseCountAsPresent)
{
    {
        SqliteDb db(path());
        db.exec("CREATE TABLE KEYWORDMETA (id INTEGER PRIMARY KEY AUTOINCREMENT, ditu_type "
                "INTEGER, keyword VARCHAR(60), status INTEGER, type INTEGER)");
        db.exec("CREATE TABLE DituData (id INTEGER PRIMARY KEY)");
    }
    TaskStore store(path());
    EXPECT_NO_THROW(store.createTables());
    const QStringList objects = schemaObjects();
    EXPECT_TRUE(objects.contains("table:KEYWORDMETA"));
    EXPECT_TRUE(objects.contains("table:DituData"));
    EXPECT_FALSE(objects.contains("index:ditudataIdx1")); // made only with its table
    store.enqueue(queued(2, {"x@@@@@@y"}));
    EXPECT_EQ(store.claimNextTask(), (QueuedTask{1, "x@@@@@@y", 2}));
}

TEST_F(TaskStoreTest, TasksComeOutInQueueOrderAndStayTaken)
{
    TaskStore store(path());
    store.createTables();
    store.clearQueue();
    store.enqueue(queued(3, {"A", "B", "C"}, 5));
    EXPECT_EQ(store.claimNextTask(), (QueuedTask{5, "A", 3}));
    EXPECT_EQ(store.claimNextTask(), (QueuedTask{6, "B", 3}));
    EXPECT_EQ(store.claimNextTask(), (QueuedTask{7, "C", 3}));
    EXPECT_EQ(store.claimNextTask(), std::nullopt);
    // tryClaimTask says why there is no task, while claimNextTask gives nullopt both for an empty
    // queue and for a claim that was lost.
    EXPECT_EQ(store.tryClaimTask().outcome, ClaimAttempt::QueueEmpty);
    const auto all = rows();
    ASSERT_EQ(all.size(), 3u);
    for (const Row &row : all) {
        // Taken rows are marked, not deleted: a waiting row has status 1 and a claim sets it to 2.
        // That is why three rows are still here after the queue has run dry.
        EXPECT_EQ(row.status, 2);
        EXPECT_EQ(row.type, 1);
        EXPECT_EQ(row.dituType, 3);
    }
}

TEST_F(TaskStoreTest, TasksQueuedAgainComeOutBeforeTheWaitingOnesInTheOrderOfTheirIds)
{
    TaskStore store(path());
    store.createTables();
    // The first task of a run is not queued: its lane has it from the start.
    store.enqueue(queued(3, {"B", "C", "D"}, 1));
    EXPECT_EQ(store.claimNextTask(), (QueuedTask{1, "B", 3}));
    EXPECT_EQ(store.claimNextTask(), (QueuedTask{2, "C", 3}));
    // Task 2 still has its taken row in the table and task 0 never had one, so requeue must cope
    // with both. The list is given out of order on purpose: 0 comes out first, then 2, then 3,
    // which was waiting all along.
    store.requeue({{2, "C", 3}, {0, "A", 3}});
    store.requeue({});
    EXPECT_EQ(store.claimNextTask(), (QueuedTask{0, "A", 3}));
    EXPECT_EQ(store.claimNextTask(), (QueuedTask{2, "C", 3}));
    EXPECT_EQ(store.claimNextTask(), (QueuedTask{3, "D", 3}));
    EXPECT_EQ(store.claimNextTask(), std::nullopt);
    // Into an emptied queue too.
    store.clearQueue();
    // No row is left to take a position or an id from, so the task has to come back on its own
    // data alone.
    store.requeue({{7, "Y", 3}});
    EXPECT_EQ(store.claimNextTask(), (QueuedTask{7, "Y", 3}));
    EXPECT_EQ(store.claimNextTask(), std::nullopt);
}

TEST_F(TaskStoreTest, EmptyQueueAndEmptyList)
{
    TaskStore store(path());
    store.createTables();
    // An empty list must not turn into an INSERT without values, which would be a syntax error.
    store.enqueue({});
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(store.tryClaimTask().outcome, ClaimAttempt::QueueEmpty);
    EXPECT_EQ(store.claimNextTask(), std::nullopt);
}

TEST_F(TaskStoreTest, KeysAreStoredAndReturnedUnchanged)
{
    TaskStore store(path());
    store.createTables();
    // The keys cover both separator patterns, quotes and SQL text that would break a statement put
    // together from strings, and an emoji that GBK has no code for and that must still come back
    // whole.
    const QStringList keys = {
        QString::fromUtf8("广东省 广州市@@@@@@酒店"),
        QString::fromUtf8("广东省 广州市@@@天河区@@@酒店"),
        QString::fromUtf8("O'Brien's@@@@@@咖啡'); DROP TABLE keywordMeta;--"),
        QString::fromUtf8("上海市@@@@@@B&B \"酒店\" 😀"),
    };
    store.enqueue(queued(6, keys));
    for (qsizetype i = 0; i < keys.size(); ++i)
        EXPECT_EQ(store.claimNextTask(), (QueuedTask{i + 1, keys[i], 6}));
    // The file holds GBK bytes for GBK text.
    SqliteDb db(path());
    SqliteStatement q = db.prepare("SELECT keyword FROM keywordMeta ORDER BY id LIMIT 1");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.columnBytes(0), toGbk(keys[0]));
    // Checked against fixed bytes as well, so that the test does not rest on toGbk agreeing with
    // itself.
    EXPECT_EQ(q.columnBytes(0).left(2), QByteArray("\xB9\xE3")); // 广 in GBK
}

TEST_F(TaskStoreTest, ALongListIsQueuedWholeAndInOrder)
{
    // Long lists are written many rows a statement: the last statement is a shorter one.
    TaskStore store(path());
    store.createTables();
    QStringList keys;
    for (int i = 0; i < 600; ++i)
        keys.append(QString::fromUtf8("城市%1@@@@@@酒店").arg(i));
    // The 600 keys get the ids 1 to 600 and the separate call below adds 601, so the order must
    // also hold from one enqueue to the next.
    store.enqueue(queued(2, keys));
    store.enqueue(queued(2, {QString::fromUtf8("最后")}, 601));
    for (qsizetype i = 0; i < keys.size(); ++i)
        ASSERT_EQ(store.claimNextTask(), (QueuedTask{i + 1, keys[i], 2}));
    EXPECT_EQ(store.claimNextTask(), (QueuedTask{601, QString::fromUtf8("最后"), 2}));
    EXPECT_EQ(store.claimNextTask(), std::nullopt);
}

TEST_F(TaskStoreTest, FailedQueuingLeavesNothingQueuedAndNamesTheStatement)
{
    TaskStore store(path());
    store.createTables();
    {
        SqliteDb db(path());
        db.exec("CREATE TRIGGER refuse BEFORE INSERT ON keywordMeta WHEN NEW.keyword = 'bad' "
                "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    }
    try {
        store.enqueue(queued(1, {"a", "bad", "c"}));
        FAIL() << "no error";
    } catch (const StoreError &e) {
        EXPECT_TRUE(e.sqliteMessage().contains("refused by test"));
        EXPECT_TRUE(e.statement().startsWith("INSERT INTO keywordMeta"));
    }
    EXPECT_TRUE(rows().empty());
    store.enqueue(queued(1, {"a", "c"})); // the file is not left locked or in a transaction
    EXPECT_EQ(rows().size(), 2u);
}

TEST_F(TaskStoreTest, ARowKeepsTheIdOfItsTaskAfterClearing)
{
    TaskStore store(path());
    store.createTables();
    store.enqueue(queued(1, {"a", "b"}, 4));
    store.clearQueue();
    EXPECT_TRUE(rows().empty());
    // With ids given out by AUTOINCREMENT the next row after 4 and 5 would get 6, even in an
    // emptied table. Finding id 1 shows that enqueue writes the id of the task itself.
    store.enqueue(queued(1, {"c"}, 1));
    EXPECT_EQ(rows().front().id, 1);
    store.clearAll();
    EXPECT_TRUE(rows().empty());
}

TEST_F(TaskStoreTest, ClearDataEmptiesRecordsAndQueue)
{
    TaskStore store(path());
    store.createTables();
    store.enqueue(queued(1, {"a"}));
    {
        SqliteDb db(path());
        db.exec("INSERT INTO ditudata(title) VALUES('x')");
    }
    store.clearAll();
    SqliteDb db(path());
    // The two counts are added, so the sum is 0 only if both tables are empty.
    SqliteStatement q = db.prepare("SELECT (SELECT count(*) FROM ditudata) + (SELECT count(*) "
                                   "FROM keywordMeta)");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.columnInt64(0), 0);
}

TEST_F(TaskStoreTest, ClearingAFileWithoutTablesDoesNothing)
{
    // createTables is left out on purpose: clearing has to notice that the tables are missing
    // instead of failing on them.
    TaskStore store(path());
    EXPECT_NO_THROW(store.clearQueue());
    EXPECT_NO_THROW(store.clearAll());
}

TEST_F(TaskStoreTest, TakingUsesTheIndexNotAScanOfTakenRows)
{
    TaskStore store(path());
    store.createTables();
    SqliteDb db(path());
    // The query is written out here, so it has to be kept in step with the one that claims a task;
    // otherwise the test vouches for a plan that is not used.
    SqliteStatement plan = db.prepare("EXPLAIN QUERY PLAN SELECT id, ditu_type, keyword FROM "
                                      "keywordMeta WHERE status=1 and type=1 ORDER BY id LIMIT 1");
    QByteArray details;
    // Column 3 of EXPLAIN QUERY PLAN holds the readable description of a step. A "TEMP B-TREE" in
    // it would mean that waiting rows are sorted on each claim instead of being read from the
    // index in id order.
    while (plan.step())
        details += plan.columnBytes(3) + "\n";
    EXPECT_TRUE(details.contains("USING INDEX keywordMetaIdx1")) << details.constData();
    EXPECT_FALSE(details.contains("TEMP B-TREE")) << details.constData();
}

TEST_F(TaskStoreTest, UnopenableFileRaisesWithTheMessage)
{
    // SQLite creates a missing file but not a missing folder, so opening fails before any SQL is
    // run.
    TaskStore store(dir_.file("missing-folder/ziv.db"));
    try {
        store.createTables();
        FAIL() << "no error";
    } catch (const StoreError &e) {
        EXPECT_FALSE(e.message().isEmpty());
        // With no SQL to name, the error's statement has to tell which file could not be opened.
        EXPECT_TRUE(e.statement().contains("ziv.db"));
    }
}

TEST_F(TaskStoreTest, ARowThatCannotBeClaimedGivesNothing)
{
    TaskStore store(path());
    store.createTables();
    store.enqueue(queued(1, {"a"}));
    {
        // A trigger that undoes every claim makes the update change no row.
        SqliteDb db(path());
        // RAISE(IGNORE) skips the row without an error, so the task is found but its update
        // changes nothing, as if another claim had been quicker. The outcome must then be Lost and
        // not QueueEmpty.
        db.exec("CREATE TRIGGER keep BEFORE UPDATE ON keywordMeta BEGIN SELECT RAISE(IGNORE); END");
    }
    EXPECT_EQ(store.tryClaimTask().outcome, ClaimAttempt::Lost);
    EXPECT_EQ(store.claimNextTask(), std::nullopt); // gives up after its bounded retries
}

} // namespace

TEST_F(TaskStoreTest, RecordWriterReportsARefusedRecordAndKeepsTheOthers)
{
    TaskStore(path()).createTables();
    {
        SqliteDb db(path());
        db.exec("CREATE TRIGGER refuse BEFORE INSERT ON ditudata WHEN NEW.title = 'bad' "
                "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    }
    RecordWriter writer(path());
    // Enough records for statements of many rows; the refused one lies inside one of them.
    QStringList expected;
    for (int i = 0; i < 150; ++i) {
        const QString title = i == 70 ? QStringLiteral("bad") : QString::number(i);
        writer.append(
            {"2026-12-13 10:15:00", title, "13800138000", "", "", "", "", "", "", "", "", ""});
        if (i != 70)
            expected.append(title);
    }
    try {
        writer.flush();
        FAIL() << "no error";
    } catch (const StoreError &e) {
        EXPECT_TRUE(e.sqliteMessage().contains("refused by test"));
    }
    // Reported once; the records before and after it are committed, in order.
    writer.append({"2026-12-13 10:15:01", "last", "", "", "", "", "", "", "", "", "", ""});
    EXPECT_NO_THROW(writer.flush());
    expected.append("last");
    QStringList titles;
    RecordWriter(path()).forEachStored([&](const StoredRecord &r) { titles.append(r.title); });
    EXPECT_EQ(titles, expected);
}

TEST_F(TaskStoreTest, RecordsAppendedAfterARefusedRecordAreKeptBeforeItIsReported)
{
    TaskStore(path()).createTables();
    {
        SqliteDb db(path());
        db.exec("CREATE TRIGGER refuse BEFORE INSERT ON ditudata WHEN NEW.title = 'bad' "
                "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    }
    RecordWriter writer(path());
    // Only the title varies, and the trigger looks at nothing else.
    const auto append = [&](const QString &title) {
        writer.append(
            {"2026-12-13 10:15:00", title, "13800138000", "", "", "", "", "", "", "", "", ""});
    };
    append("before");
    append("bad");
    writer.waitForCommit(); // the refusal is known, not yet reported
    EXPECT_FALSE(writer.failed()) << "a refused row is no failure of the file";
    append("after");
    // The flush has two duties here: it commits "after" and then throws the refusal that was kept
    // since "bad". Throwing first would lose the later record.
    EXPECT_THROW(writer.flush(), StoreError);
    QStringList titles;
    RecordWriter(path()).forEachStored([&](const StoredRecord &r) { titles.append(r.title); });
    EXPECT_EQ(titles, (QStringList{"before", "after"}));
    // The refused record is not counted, so the number agrees with the rows in the file.
    EXPECT_EQ(writer.committedCount(), 2);
}

// ---- what a failure of the store says ----

struct StoreErrorCase {
    const char *name;
    int code;
    const char *told; // a part of what the user is told
};
void PrintTo(const StoreErrorCase &c, std::ostream *os)
{
    *os << c.name;
}

class StoreErrorTextTest : public ::testing::TestWithParam<StoreErrorCase> {};

TEST_P(StoreErrorTextTest, TellsWhatHappenedAndLeavesSqlitesWordsToTheLog)
{
    const StoreError error(QStringLiteral("sqlite says no"), "INSERT INTO records",
                           GetParam().code);
    EXPECT_TRUE(error.message().contains(QString::fromUtf8(GetParam().told)))
        << error.message().toStdString();
    EXPECT_FALSE(error.message().contains("sqlite says no"));
    EXPECT_FALSE(error.message().contains("INSERT"));
    EXPECT_TRUE(logTextOf(error).contains("sqlite says no [INSERT INTO records]"))
        << logTextOf(error).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Codes, StoreErrorTextTest,
    ::testing::Values(StoreErrorCase{"Full", 13 /* SQLITE_FULL */, "磁盘已满"},
                      StoreErrorCase{"ReadOnly", 8 /* SQLITE_READONLY */, "不能写入"},
                      StoreErrorCase{"WriteError", 778 /* SQLITE_IOERR_WRITE */, "磁盘读写出错"},
                      StoreErrorCase{"Corrupt", 11 /* SQLITE_CORRUPT */, "已损坏"},
                      StoreErrorCase{"Other", 1 /* SQLITE_ERROR */, "数据文件读写出错"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TaskStoreTest, AWriteToAReadOnlyStoreSaysSoInTheUsersWords)
{
    SqliteDb(path()).exec("CREATE TABLE t(x)");
    SqliteDb readOnly(path(), SqliteDb::Mode::ReadOnly);
    try {
        readOnly.exec("INSERT INTO t VALUES (1)");
        FAIL() << "the write went through";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.cause(), StoreError::Cause::ReadOnly);
        EXPECT_FALSE(e.message().contains("readonly")) << e.message().toStdString();
        EXPECT_TRUE(logTextOf(e).contains("readonly")) << logTextOf(e).toStdString();
    }
}
