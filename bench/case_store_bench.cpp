// The case store at the sizes a heavy user reaches: opening and listing, saving one case, and
// compaction, and the import of a case file. Goals: open and sort 10,000 cases in under 100 ms
// and 100,000 in under 500 ms; a save costs one appended line whatever the store's size; 10,000
// CSV rows import into a store of 10,000 in under 300 ms.

#include "platform/app_directories.h"
#include "platform/platform_registry.h"
#include "cases/archive_service.h"
#include "cases/case_exchange.h"
#include "cases/local_db.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <exception>
#include <memory>
#include <optional>

namespace {

// Every task of the store finishes without waiting; this runs it and returns its value.
template<class T>
T run(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr failure;
    bool done = false;
    QEventLoop loop;
    [](QCoro::Task<T> inner, std::optional<T> &out, std::exception_ptr &error, bool &finished,
       QEventLoop &waiting) -> QCoro::Task<void> {
        try {
            out = co_await std::move(inner);
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
        waiting.quit();
    }(std::move(task), value, failure, done, loop);
    if (!done)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}

void run(QCoro::Task<void> task)
{
    run([](QCoro::Task<void> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    }(std::move(task)));
}

class BenchDirectories : public AppDirectories
{
public:
    QString documentsDir() const override { return m_root.path(); }
    QString userDocumentsDir() const override { return m_root.path(); }
    QString temporaryDir() const override { return m_root.path(); }

private:
    QTemporaryDir m_root;
};

std::shared_ptr<BenchDirectories> directories;

QString databasePath()
{
    return directories->documentsDir() + QStringLiteral("/vudezid_archives.db");
}

// A case as the workspace writes it, with notes of a few hundred characters.
Json sampleCase(int index)
{
    static const char16_t surnames[] = u"王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾萧田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严覃武戴莫孔向汤";
    QString name;
    if (index % 10 == 9)
        name = QStringLiteral("Case %1").arg(index);
    else
        name = QString(QChar(surnames[index % (std::size(surnames) - 1)])) + QStringLiteral("某%1").arg(index);
    Json record = Json::object();
    record["name"] = JsonText::toStd(name);
    record["sex"] = index % 2 ? "female" : "male";
    record["time"] = JsonText::toStd(QStringLiteral("19%1-0%2-1%3 0%4:30:00")
                                         .arg(50 + index % 50).arg(1 + index % 9).arg(index % 10).arg(index % 10));
    record["country"] = "";
    record["city"] = "北京市";
    record["district"] = "";
    record["latitude"] = 39.9042;
    record["longitude"] = 116.4074;
    record["timezone"] = 8.0;
    record["tz_id"] = "Asia/Shanghai";
    record["pingzhu"] = JsonText::toStd(QStringLiteral("命宫主星庙旺，财帛宫化禄，事业有成。").repeated(10));
    record["astronomyMeta"] = "{}";
    record["astronomySnapshot"] = "{}";
    record["chartDomains"] = "{}";
    record["createdAt"] = "2024-03-05T14:07:09.123";
    record["synced"] = false;
    return record;
}

// A fresh file holding `count` cases of user 1.
void writeStore(int count)
{
    QFile::remove(databasePath());
    const auto database = run(openLocalDb());
    run(database->transaction([count](LocalDb::Transaction &transaction) {
        for (int i = 0; i < count; ++i)
            transaction.add(QStringLiteral("archives_1"), sampleCase(i));
    }));
    database->close();
}

void closeDatabase()
{
    run(openLocalDb())->close();
}

void BM_OpenAndSort(benchmark::State &state)
{
    writeStore(int(state.range(0)));
    for (auto _ : state) {
        std::vector<ArchiveRecord> all;
        {
            ArchiveService archive;
            archive.userId = 1;
            all = run(archive.getAll());
            benchmark::DoNotOptimize(all.data());
        }
        // Releasing the list and the database is not part of showing the list.
        state.PauseTiming();
        all.clear();
        closeDatabase();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenAndSort)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Open(benchmark::State &state)
{
    writeStore(int(state.range(0)));
    state.counters["file_MB"] = double(QFileInfo(databasePath()).size()) / 1e6;
    for (auto _ : state) {
        const auto database = run(openLocalDb());
        benchmark::DoNotOptimize(database.get());
        state.PauseTiming();
        database->close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Open)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_GetAllOpen(benchmark::State &state)
{
    writeStore(int(state.range(0)));
    ArchiveService archive;
    archive.userId = 1;
    run(archive.getAll());
    for (auto _ : state) {
        const std::vector<ArchiveRecord> all = run(archive.getAll());
        benchmark::DoNotOptimize(all.data());
    }
    closeDatabase();
}
BENCHMARK(BM_GetAllOpen)->Arg(10000)->Unit(benchmark::kMillisecond);

// The workspace's save: a fresh service for the signed-in user, then one case.
void BM_SaveOneCase(benchmark::State &state)
{
    writeStore(int(state.range(0)));
    run(openLocalDb());
    const Json record = sampleCase(123456);
    for (auto _ : state) {
        ArchiveService archive;
        archive.userId = 1;
        benchmark::DoNotOptimize(run(archive.save(record)));
    }
    closeDatabase();
}
BENCHMARK(BM_SaveOneCase)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_Compaction(benchmark::State &state)
{
    writeStore(int(state.range(0)));
    const auto database = run(openLocalDb());
    for (auto _ : state)
        run(database->compact());
    database->close();
}
BENCHMARK(BM_Compaction)->Arg(10000)->Unit(benchmark::kMillisecond);

// The import of a CSV file of new cases: reading, the duplicate check against the whole store
// and the saves.
void BM_ImportCsv(benchmark::State &state)
{
    const int count = int(state.range(0));
    std::vector<ArchiveRecord> fileCases;
    for (int i = 0; i < count; ++i)
        fileCases.push_back(sampleCase(count + i));
    const QByteArray csv = CaseExchange::exportCsv(fileCases);
    state.counters["file_MB"] = double(csv.size()) / 1e6;
    for (auto _ : state) {
        state.PauseTiming();
        writeStore(count);
        auto archive = std::make_shared<ArchiveService>();
        archive->userId = 1;
        run(archive->getAll()); // the panel has listed the store before the user imports
        state.ResumeTiming();

        const CaseExchange::ImportOutcome outcome =
            run(CaseExchange::importFile(archive, QStringLiteral("cases.csv"), csv));
        benchmark::DoNotOptimize(outcome.imported);

        state.PauseTiming();
        if (outcome.imported != count)
            state.SkipWithError("not every row was imported");
        archive.reset();
        closeDatabase();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportCsv)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    directories = std::make_shared<BenchDirectories>();
    PlatformRegistry::instance().publish(QString::fromLatin1(AppDirectories::pluginName), directories);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PlatformRegistry::instance().clear();
    directories.reset();
    return 0;
}
