// Batched writes into the record table.
#include "store/RecordWriter.h"

#include "common/Gbk.h"
#include "store/SqliteDb.h"

#include <iterator>

namespace torvane {

RecordWriter::RecordWriter(const QString &dbPath) : db_(std::make_unique<SqliteDb>(dbPath)) {}

RecordWriter::~RecordWriter()
{
    try {
        flush();
    } catch (...) {
        close();
    }
}

void RecordWriter::close() noexcept
{
    insert_.reset();
    if (pending_ > 0)
        db_->execQuietly("ROLLBACK");
    pending_ = 0;
}

void RecordWriter::append(const StoredRecord &r)
{
    if (!insert_)
        insert_ = std::make_unique<SqliteStatement>(db_->prepare(
            "INSERT INTO ditudata(create_time,title,mobile,phone,qq,address,url,city,keyword,"
            "datasource,x,y) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)"));
    if (pending_ == 0)
        db_->exec("BEGIN");
    const QString *fields[] = {&r.createTime, &r.title,      &r.mobile, &r.phone,
                               &r.qq,         &r.address,    &r.url,    &r.city,
                               &r.keyword,    &r.datasource, &r.x,      &r.y};
    QByteArray bytes[std::size(fields)];
    for (size_t i = 0; i < std::size(fields); ++i) {
        bytes[i] = toGbk(*fields[i]);
        insert_->bindTextNoCopy(int(i) + 1, bytes[i]);
    }
    try {
        insert_->step();
    } catch (...) {
        insert_->reset();
        throw;
    }
    insert_->reset();
    ++pending_;
}

void RecordWriter::flush()
{
    if (pending_ == 0)
        return;
    db_->exec("COMMIT");
    pending_ = 0;
}

void RecordWriter::forEachStored(const std::function<void(const StoredRecord &)> &visit,
                                 qint64 afterId)
{
    flush();
    SqliteStatement query =
        db_->prepare("SELECT create_time,title,mobile,phone,qq,address,url,city,keyword,"
                     "datasource,x,y FROM ditudata WHERE id>? ORDER BY id");
    query.bindInt64(1, afterId);
    StoredRecord r;
    QString *fields[] = {&r.createTime, &r.title, &r.mobile,  &r.phone,      &r.qq, &r.address,
                         &r.url,        &r.city,  &r.keyword, &r.datasource, &r.x,  &r.y};
    while (query.step()) {
        int column = 0;
        for (QString *field : fields)
            *field = fromGbk(query.columnBytes(column++));
        visit(r);
    }
}

qint64 RecordWriter::lastId()
{
    flush();
    SqliteStatement query = db_->prepare("SELECT max(id) FROM ditudata");
    return query.step() ? query.columnInt64(0) : 0;
}

qint64 RecordWriter::storedCount()
{
    flush();
    SqliteStatement query = db_->prepare("SELECT count(*) FROM ditudata");
    return query.step() ? query.columnInt64(0) : 0;
}

} // namespace torvane
