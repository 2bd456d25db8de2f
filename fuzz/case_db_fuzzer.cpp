// The case database's open on any file content: it must read what it can, keep a damaged file's
// copy, refuse the rest with LocalDbException, and give back after a rewrite exactly the
// records it held before.

#include "fuzz_support.h"

#include "cases/local_db.h"
#include "support/await_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <vector>

namespace {

// tmpfs when there is one: the database syncs every rewrite, which on a disk is most of the time.
QTemporaryDir &folder()
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/qiongshu_fuzz_db-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/qiongshu_fuzz_db-XXXXXX"));
    if (!dir.isValid())
        std::abort();
    return dir;
}

using Snapshot = std::map<QString, std::vector<std::pair<Json, Json>>>;

Snapshot snapshot(LocalDb &db)
{
    Snapshot records;
    for (const QString &name : db.storeNames()) {
        auto &list = records[name];
        for (LocalRecord &record : TestAwait::await(db.store(name).find()))
            list.emplace_back(std::move(record.key), std::move(record.value));
    }
    return records;
}

void clearFolder(const QString &path)
{
    QDir dir(path);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::application<QCoreApplication>();
    const QString dir = folder().path();
    const QString path = dir + QStringLiteral("/cases.db");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(Fuzz::bytes(data, size)) != qint64(size))
            std::abort();
    }

    // Closed however the input ends, or the next open would be handed this one's database.
    std::shared_ptr<LocalDb> db;
    std::shared_ptr<LocalDb> reopened;
    try {
        db = TestAwait::await(LocalDb::open(path));
        // An append after whatever the file ended with, then a rewrite of everything.
        const QStringList stores = db->storeNames();
        const QString target = stores.isEmpty() ? QStringLiteral("archives") : stores.first();
        Json value = Json::object();
        value["name"] = "fuzz";
        TestAwait::await(db->store(target).add(std::move(value)));
        TestAwait::await(db->store(target).update(Json{{"pingzhu", "x"}}, LocalFinder::byKey(Json(1))));
        const Snapshot before = snapshot(*db);
        TestAwait::await(db->compact());
        db->close();
        db.reset();

        reopened = TestAwait::await(LocalDb::open(path));
        const Snapshot after = snapshot(*reopened);
        // Stores left empty by the open's reading are not written again; only records count.
        for (const auto &[name, records] : before) {
            const auto found = after.find(name);
            const bool same = found == after.end() ? records.empty() : found->second == records;
            if (!same) {
                std::fprintf(stderr, "store %s changed across a rewrite\n", qPrintable(name));
                std::abort();
            }
        }
    } catch (const LocalDbException &) {
        // A file the database refuses to open: the archive shows its failure.
    }
    for (const std::shared_ptr<LocalDb> &open : {db, reopened}) {
        if (open)
            open->close();
    }
    clearFolder(dir);
    return 0;
}
