/*
 * Checks how ArchiveService completes, merges, sorts, imports, marks, migrates and deletes case
 * records, largely by comparing the exact JSON lines it appends to the database file. The services
 * of one test share one open database and differ by user id, which selects the store: "archives"
 * without an id, "archives_7" for user 7. A manual clock makes the expected timestamps literal,
 * and TestAwait::await runs each asynchronous call to its end. The pinyin tests check the sort key
 * and its letter table without touching the database.
 */
#include "cases/archive_service.h"
#include "cases/pinyin_initials.h"

#include "cases/case_files.h"
#include "support/await_task.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/test_suite.h"

#include <QTest>

#include <memory>

using namespace CaseFiles;

namespace {

QStringList namesOf(const std::vector<ArchiveRecord> &records)
{
    QStringList names;
    for (const ArchiveRecord &record : records)
        names.append(record.contains("name") ? JsonText::textOf(record["name"]) : QStringLiteral("<none>"));
    return names;
}

QByteArray dumped(const Json &value)
{
    return QByteArray::fromStdString(value.dump());
}

} // namespace

class ArchiveServiceTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakePlatform> m_platform;
    // Services stay tied to this clock: advancing it after service() has returned still changes
    // the time they write, as updateMergesFields relies on.
    ManualClock m_clock;
    QString m_path;

    // Sets the id before the first operation, which is when a service with a user id moves the
    // shared cases into that user's store. The order in which tests create and first use their
    // services therefore matters.
    std::unique_ptr<ArchiveService> service(std::optional<qint64> userId = std::nullopt)
    {
        auto made = std::make_unique<ArchiveService>();
        made->userId = userId;
        made->setClock(m_clock);
        return made;
    }

    // The file's record lines written after the first `skip` lines.
    QList<QByteArray> linesAfter(int skip) { return lines(m_path).mid(skip); }

private Q_SLOTS:
    // A new platform for each test function and data row starts without a database file, so keys
    // begin at 1. The path can be built only once the platform exists.
    void init()
    {
        m_platform = std::make_unique<FakePlatform>();
        m_clock = ManualClock();
        m_path = m_platform->directories->documentsDir() + QStringLiteral("/vudezid_archives.db");
    }

    void cleanup()
    {
        // Opening yields the instance the services already share, so this closes the one they
        // used, and does so before the platform goes away. Tests that leave no file, such as the
        // pinyin ones, skip it.
        if (QFileInfo(m_path).isFile())
            TestAwait::await(openLocalDb())->close();
        m_platform.reset();
    }

    void saveCompletesTheCase_data()
    {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<QByteArray>("stored");

        // The two missing fields are appended after the given ones, in the order createdAt,
        // synced. The clock has moved 250 ms from its start at 12:00:00.000, hence the .250.
        // Numbers keep their form: 8.0 is not shortened to 8.
        QTest::newRow("new case of the workspace")
            << QByteArray(R"({"name":"张三","sex":"male","time":"1990-01-01 08:00:00","country":"","city":"北京",)"
                          R"("district":"","latitude":39.9,"longitude":116.4,"timezone":8.0,"tz_id":"Asia/Shanghai",)"
                          R"("pingzhu":"","astronomyMeta":"{}","astronomySnapshot":"{}","chartDomains":"{}"})")
            << QByteArray(R"({"name":"张三","sex":"male","time":"1990-01-01 08:00:00","country":"","city":"北京",)"
                          R"("district":"","latitude":39.9,"longitude":116.4,"timezone":8.0,"tz_id":"Asia/Shanghai",)"
                          R"("pingzhu":"","astronomyMeta":"{}","astronomySnapshot":"{}","chartDomains":"{}",)"
                          R"("createdAt":"2026-01-01T12:00:00.250","synced":false})");
        QTest::newRow("given createdAt and synced stay")
            << QByteArray(R"({"name":"a","createdAt":"2020-01-01T00:00:00.000","synced":true})")
            << QByteArray(R"({"name":"a","createdAt":"2020-01-01T00:00:00.000","synced":true})");
        // Null counts as not given, but the key keeps its position: createdAt stays first instead
        // of moving to the end.
        QTest::newRow("null createdAt and synced are filled in place")
            << QByteArray(R"({"createdAt":null,"name":"a","synced":null})")
            << QByteArray(R"({"createdAt":"2026-01-01T12:00:00.250","name":"a","synced":false})");
        // _id repeats the record's key and is added to records when they are returned. A caller
        // may hand such a record back, so it must be dropped before writing.
        QTest::newRow("_id is not stored")
            << QByteArray(R"({"_id":5,"name":"a","timezone":8})")
            << QByteArray(R"({"name":"a","timezone":8,"createdAt":"2026-01-01T12:00:00.250","synced":false})");
    }

    void saveCompletesTheCase()
    {
        QFETCH(QByteArray, given);
        QFETCH(QByteArray, stored);
        m_clock.advance(250);
        // The temporary service lives until the end of the full expression, so it outlasts the
        // await.
        const qint64 key = TestAwait::await(service()->save(Json::parse(given.toStdString())));
        QCOMPARE(key, 1);
        // Compares the whole file: the meta line followed by exactly one record line.
        QCOMPARE(lines(m_path), (QList<QByteArray>{metaLine, R"({"key":1,"store":"archives","value":)" + stored + "}"}));
    }

    void saveTakesTheNextKey()
    {
        auto archive = service();
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(TestAwait::await(archive->save(parse(R"({"name":"a"})"))), i);
        // Deletes the highest key on purpose. The next save must still get 4, not 3 again, so that
        // an old id cannot come to mean a different case.
        TestAwait::await(archive->delete_(3));
        QCOMPARE(TestAwait::await(archive->save(parse(R"({"name":"b"})"))), 4);
    }

    // Fields present in the change replace the old ones in place, new ones go to the end, and the
    // others stay. The _id in the change is ignored. The clock reads +1000 ms at the first update
    // and +2001 ms at the second, so updatedAt goes from 12:00:01.000 to 12:00:02.001 while
    // createdAt stays.
    void updateMergesFields()
    {
        auto archive = service();
        TestAwait::await(archive->save(parse(R"({"name":"张三","city":"北京","pingzhu":"旧","synced":true})")));
        m_clock.advance(1000);
        TestAwait::await(archive->update(1, parse(R"({"_id":1,"city":"上海","extra":1})")));
        m_clock.advance(1001);
        TestAwait::await(archive->update(1, parse(R"({"pingzhu":"新"})")));

        const QByteArray head = R"({"key":1,"store":"archives","value":{"name":"张三",)";
        // Skips the meta line and the line of the first save, leaving one complete record per
        // update.
        QCOMPARE(linesAfter(2),
                 (QList<QByteArray>{
                     // An edited case differs from its cloud copy: no longer synced.
                     head + R"("city":"上海","pingzhu":"旧","synced":false,"createdAt":"2026-01-01T12:00:00.000",)"
                            R"("extra":1,"updatedAt":"2026-01-01T12:00:01.000"}})",
                     head + R"("city":"上海","pingzhu":"新","synced":false,"createdAt":"2026-01-01T12:00:00.000",)"
                            R"("extra":1,"updatedAt":"2026-01-01T12:00:02.001"}})",
                 }));

        // Changing a returned case changes nothing stored; a missing key is no error.
        ArchiveRecord copy = TestAwait::await(archive->getAll()).at(0);
        copy["city"] = "广州";
        TestAwait::await(archive->update(9, parse(R"({"city":"x"})")));
        TestAwait::await(archive->delete_(9));
        // The meta line, one save and two updates make four, so neither the update nor the
        // deletion of key 9 wrote anything.
        QCOMPARE(lines(m_path).size(), 4);
        QCOMPARE(JsonText::textOf(TestAwait::await(archive->getAll()).at(0)["city"]), QStringLiteral("上海"));
    }

    void deleteAllIsOneAppend()
    {
        auto shared = service();
        auto user = service(3);
        // The user's service has to act first, while the shared store is empty. Its first
        // operation migrates shared cases, so a later start would pull "a" and "b" into the user's
        // store.
        TestAwait::await(user->save(parse(R"({"name":"mine"})")));
        TestAwait::await(shared->save(parse(R"({"name":"a"})")));
        TestAwait::await(shared->save(parse(R"({"name":"b"})")));
        const int before = int(lines(m_path).size());
        TestAwait::await(shared->deleteAll());
        // Keys count per store: the user's case also has key 1, yet the deletion lines name the
        // shared store and leave that case alone.
        QCOMPARE(linesAfter(before), (QList<QByteArray>{R"({"key":1,"deleted":true,"store":"archives"})",
                                                       R"({"key":2,"deleted":true,"store":"archives"})"}));
        QVERIFY(TestAwait::await(shared->getAll()).empty());
        QCOMPARE(namesOf(TestAwait::await(user->getAll())), QStringList{"mine"});
    }

    // Sorts by the key from _toPinyinKey, compared by character code: "" < "7号" < "A" < "Bob" <
    // "Z" < "ZZ" < "bob" < "ア". Upper case therefore comes before lower case, and 八宝, whose key is
    // ZZ, lands behind 张三 with Z.
    void getAllSortsByPinyinKey()
    {
        auto archive = service();
        const QStringList names{"张三", "阿明", "八宝", "Bob", "bob", "", "ア", "7号"};
        for (const QString &name : names) {
            Json record = Json::object();
            record["name"] = JsonText::toStd(name);
            TestAwait::await(archive->save(record));
        }
        TestAwait::await(archive->save(parse(R"({"time":"no name"})")));

        const std::vector<ArchiveRecord> all = TestAwait::await(archive->getAll());
        QCOMPARE(namesOf(all), (QStringList{"", "<none>", "7号", "阿明", "Bob", "张三", "八宝", "bob", "ア"}));
        // The empty and the missing name share the empty key, and the tie leaves them in the order
        // of their ids, 6 before 9.
        QCOMPARE(all.at(0)["_id"], Json(6));
        QCOMPARE(all.at(1)["_id"], Json(9));
        QCOMPARE(all.at(3)["_id"], Json(2));
        QCOMPARE(dumped(all.at(3)), QByteArray(R"({"name":"阿明","createdAt":"2026-01-01T12:00:00.000","synced":false,"_id":2})"));
        // _id appears in returned records, where it comes last, but not in the file.
        QVERIFY(!read(m_path).contains("_id"));
    }

    // Only the first character decides: 八宝 gives ZZ although 宝 itself is listed under B. ZZ sorts
    // unlisted ideographs behind the listed ones under Z. Names that start outside the basic
    // ideograph block are their own key.
    void pinyinKey_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("key");

        QTest::newRow("missing") << QByteArray("null") << QString();
        QTest::newRow("empty") << QByteArray(R"("")") << QString();
        QTest::newRow("listed character") << QByteArray(R"("张三")") << QStringLiteral("Z");
        QTest::newRow("added character") << QByteArray(R"("嗄")") << QStringLiteral("A");
        QTest::newRow("excluded character") << QByteArray(R"("八宝")") << QStringLiteral("ZZ");
        QTest::newRow("unlisted ideograph") << QByteArray(R"("龥")") << QStringLiteral("ZZ");
        QTest::newRow("Latin name unchanged") << QByteArray(R"("Anna Li")") << QStringLiteral("Anna Li");
        QTest::newRow("ideograph below the block") << QByteArray(R"("㐀")") << QStringLiteral("㐀");
        // This character takes two UTF-16 units, and the first is a surrogate outside the block,
        // so the name comes back unchanged.
        QTest::newRow("ideograph beyond 16 bits") << QByteArray(R"("𠀀字")") << QStringLiteral("𠀀字");
        QTest::newRow("number") << QByteArray("123") << QStringLiteral("123");
    }

    void pinyinKey()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, key);
        QCOMPARE(ArchiveService::_toPinyinKey(Json::parse(name.toStdString())), key);
    }

    void pinyinTableRows_data()
    {
        QTest::addColumn<QString>("character");
        QTest::addColumn<char>("letter");

        // A letter of 0 means that the table has no entry for the character; _toPinyinKey gives ZZ
        // for such an ideograph, as with 八 and 龥.
        const std::pair<const char *, char> rows[] = {
            {"阿", 'A'}, {"安", 'A'}, {"奥", 'A'}, {"嗄", 'A'}, {"锕", 'A'}, {"澳", 'A'},
            {"不", 'B'}, {"白", 'B'}, {"北", 'B'}, {"宝", 'B'}, {"菠", 'B'}, {"芭", 'B'},
            {"长", 'C'}, {"发", 'F'}, {"击", 'J'}, {"哦", 'O'}, {"沤", 'O'}, {"王", 'W'},
            {"张", 'Z'}, {"座", 'Z'},
            {"八", 0}, {"只", 0}, {"居", 0}, {"飘", 0}, {"龥", 0}, {"丂", 0},
        };
        for (const auto &[character, letter] : rows)
            QTest::newRow(character) << QString::fromUtf8(character) << letter;
    }

    void pinyinTableRows()
    {
        QFETCH(QString, character);
        QFETCH(char, letter);
        // The lookup takes a single UTF-16 unit, so the rows can hold only characters that fit in
        // one.
        QCOMPARE(PinyinInitials::letterOf(character.at(0).unicode()), letter);
    }

    // The total covers entries that the sampled rows do not reach, so a deliberate change to the
    // table has to change this number too. I, U and V have no group because no pinyin syllable
    // starts with them.
    void pinyinTableShape()
    {
        QCOMPARE(PinyinInitials::size(), 3730);
        QString letters;
        for (const auto &group : PinyinInitials::letterGroups)
            letters += QLatin1Char(group.letter);
        QCOMPARE(letters, QStringLiteral("ABCDEFGHJKLMNOPQRSTWXYZ"));
    }

    // Times are compared as text: "08:00" and "08:00:00" name different cases. When two records
    // match, the one with the lower key wins, here key 2 with n=1. A name must match in full, so 王
    // does not find 王五.
    void findByNameAndTimeMatchesExactTexts()
    {
        auto archive = service();
        TestAwait::await(archive->save(parse(R"({"name":"王五","time":"1990-01-01 08:00"})")));
        TestAwait::await(archive->save(parse(R"({"name":"王五","time":"1990-01-01 08:00:00","n":1})")));
        TestAwait::await(archive->save(parse(R"({"name":"王五","time":"1990-01-01 08:00:00","n":2})")));

        const auto found = TestAwait::await(archive->findByNameAndTime("王五", "1990-01-01 08:00:00"));
        QVERIFY(found);
        QCOMPARE((*found)["_id"], Json(2));
        QCOMPARE((*found)["n"], Json(1));
        QCOMPARE((*TestAwait::await(archive->findByNameAndTime("王五", "1990-01-01 08:00")))["_id"], Json(1));
        QVERIFY(!TestAwait::await(archive->findByNameAndTime("王五", "1990-01-01 08:00:01")));
        QVERIFY(TestAwait::await(archive->existsByNameAndTime("王五", "1990-01-01 08:00")));
        QVERIFY(!TestAwait::await(archive->existsByNameAndTime("王", "1990-01-01 08:00")));
    }

    // The signed-out cases, and those an earlier version filed under user 0 when a session had
    // no profile, move into the user's store.
    void migrationMovesSharedCasesIntoTheUsersStore_data()
    {
        QTest::addColumn<std::optional<qint64>>("sourceUser");
        QTest::newRow("signed out") << std::optional<qint64>();
        QTest::newRow("user 0") << std::optional<qint64>(0);
    }

    void migrationMovesSharedCasesIntoTheUsersStore()
    {
        QFETCH(std::optional<qint64>, sourceUser);
        // The user already has B without notes and D with notes of their own.
        auto user = service(7);
        // These saves come before the shared ones so that this service's own migration finds
        // nothing to move. B and D get keys 1 and 2.
        TestAwait::await(user->save(parse(R"({"name":"B","time":"t","pingzhu":"","synced":true})")));
        TestAwait::await(user->save(parse(R"({"name":"D","time":"t","pingzhu":"mine"})")));

        auto shared = service(sourceUser);
        TestAwait::await(shared->save(parse(R"({"name":"A","time":"t","synced":true})")));
        TestAwait::await(shared->save(parse(R"({"name":"B","time":"t","pingzhu":"written signed out"})")));
        TestAwait::await(shared->save(parse(R"({"time":"t"})")));
        TestAwait::await(shared->save(parse(R"({"name":"D","time":"t","pingzhu":"theirs"})")));
        // One minute separates the stamps: the merged B and D get updatedAt 12:01, while moved
        // cases keep their createdAt of 12:00 and get no updatedAt.
        m_clock.advance(60'000);

        // A fresh service of the user moves them at its first operation. (The file is compacted
        // after the move, so the cases are compared, not the lines.)
        const std::vector<ArchiveRecord> all = TestAwait::await(service(7)->getAll());
        QList<QByteArray> cases;
        for (const ArchiveRecord &record : all)
            cases.append(dumped(record));
        // A and the nameless case match nothing in the user's store and take the next keys, 3 and
        // 4. A was marked synced at its source but arrives as unsynced. The nameless case is
        // listed first because its sort key is empty.
        QCOMPARE(cases,
                 (QList<QByteArray>{
                     R"({"time":"t","createdAt":"2026-01-01T12:00:00.000","synced":false,"_id":4})",
                     R"({"name":"A","time":"t","synced":false,"createdAt":"2026-01-01T12:00:00.000","_id":3})",
                     // B was synced without the notes: it waits for the next upload again.
                     R"({"name":"B","time":"t","pingzhu":"written signed out","synced":false,"createdAt":"2026-01-01T12:00:00.000","updatedAt":"2026-01-01T12:01:00.000","_id":1})",
                     // D keeps both notes, the user's own first.
                     R"({"name":"D","time":"t","pingzhu":"mine\n\ntheirs","createdAt":"2026-01-01T12:00:00.000","synced":false,"updatedAt":"2026-01-01T12:01:00.000","_id":2})",
                 }));
        QCOMPARE(namesOf(all), (QStringList{"<none>", "A", "B", "D"}));
        QCOMPARE(JsonText::textOf(all.at(3)["pingzhu"]), QStringLiteral("mine\n\ntheirs"));
        // The cases are moved, not copied: the source store ends up empty.
        QVERIFY(TestAwait::await(shared->getAll()).empty());
    }

    void migrationFollowsTheUserId()
    {
        auto panel = service();
        panel->setUserId(7);
        // This first operation under user 7 performs the migration while there is nothing to move,
        // which is what leaves E behind in the next step.
        QVERIFY(TestAwait::await(panel->getAll()).empty());

        auto shared = service();
        TestAwait::await(shared->save(parse(R"({"name":"E","time":"t"})")));

        // The same id keeps the store: no second migration.
        panel->setUserId(7);
        QVERIFY(TestAwait::await(panel->getAll()).empty());
        QCOMPARE(panel->_resolvedStoreName(), QStringLiteral("archives_7"));

        // Another id: that store, migrated into at its first operation.
        panel->setUserId(8);
        QCOMPARE(panel->_resolvedStoreName(), QStringLiteral("archives_8"));
        QCOMPARE(namesOf(TestAwait::await(panel->getAll())), QStringList{"E"});
        QVERIFY(TestAwait::await(shared->getAll()).empty());

        // Signing out shows the shared store again.
        panel->setUserId(std::nullopt);
        QCOMPARE(panel->_resolvedStoreName(), QStringLiteral("archives"));
        // Empty because E now belongs to user 8; signing out does not bring moved cases back.
        QVERIFY(TestAwait::await(panel->getAll()).empty());
    }

    // Imported records keep unknown fields and the given value types, such as the latitude held as
    // text. Each bulk step appends one line per case, so the file grows from 3 lines to 5 and then
    // to 7.
    void importAndMarksWriteOneLinePerCase()
    {
        auto archive = service(5);
        std::vector<ArchiveRecord> imported{parse(R"({"name":"a","latitude":"39.9","schema":"v1"})"),
                                            parse(R"({"name":"b","timezone":8})")};
        QCOMPARE(TestAwait::await(archive->importCases(imported)), 2);
        QCOMPARE(lines(m_path).size(), 3);

        m_clock.advance(5000);
        // Marking changes only the flag: five seconds have passed, yet createdAt stays and no
        // updatedAt appears.
        TestAwait::await(archive->markAllSynced());
        QCOMPARE(linesAfter(3),
                 (QList<QByteArray>{
                     R"({"key":1,"store":"archives_5","value":{"name":"a","latitude":"39.9","schema":"v1","createdAt":"2026-01-01T12:00:00.000","synced":true}})",
                     R"({"key":2,"store":"archives_5","value":{"name":"b","timezone":8,"createdAt":"2026-01-01T12:00:00.000","synced":true}})",
                 }));
        TestAwait::await(archive->markAllUnsynced());
        for (const ArchiveRecord &record : TestAwait::await(archive->getAll()))
            QCOMPARE(record["synced"], Json(false));
        QCOMPARE(lines(m_path).size(), 7);
    }

    void servicesShareOneDatabase()
    {
        auto first = service();
        auto second = service();
        TestAwait::await(first->save(parse(R"({"name":"a"})")));
        QCOMPARE(namesOf(TestAwait::await(second->getAll())), QStringList{"a"});
        // Compares the raw pointers: both calls must yield the same instance. Two instances over
        // one file would each hold their own view of the records and keys.
        QCOMPARE(TestAwait::await(openLocalDb()).get(), TestAwait::await(openLocalDb()).get());
    }

    void databaseFailuresReachTheCaller()
    {
        // 42 is valid JSON but no record, so opening must fail. The file is written before the
        // service's first operation, since that is what opens it.
        write(m_path, metaLine + "\n42\n");
        auto archive = service(1);
        QVERIFY_THROWS_EXCEPTION(LocalDbException, TestAwait::await(archive->save(parse(R"({"name":"a"})"))));
        QVERIFY_THROWS_EXCEPTION(LocalDbException, TestAwait::await(archive->getAll()));
        // A failed open must leave the file byte for byte as it was, so that its contents can
        // still be repaired.
        QCOMPARE(read(m_path), metaLine + "\n42\n");

        // Once the file is repaired, the same service opens it.
        write(m_path, metaLine + '\n');
        // The earlier failure is not remembered: the same service opens the file anew, and with no
        // records in it the first key is 1. The repair also lets cleanup() open the database to
        // close it.
        QCOMPARE(TestAwait::await(archive->save(parse(R"({"name":"a"})"))), 1);
    }
};

QIONGSHU_TEST(ArchiveServiceTest);
#include "archive_service_test.moc"
