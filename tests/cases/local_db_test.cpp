/*
 * Tests a JSON line database from two sides: the values its calls return and the exact bytes left
 * in its file. A typical test opens the database in a folder of its own, awaits store calls or a
 * transaction, then compares the file with lines built by the helpers here, and often reopens it
 * to see that the file alone gives the same records. Recovery tests go the other way: they write
 * the file first and open it afterwards, because the repair happens during the open. A second
 * group leaves the database out and runs the line reader against a strict JSON parser on fixed and
 * generated texts. The tests share one database handle and one path, which are set up and torn
 * down around each run.
 */
#include "cases/local_db.h"

#include "cases/case_files.h"
#include "support/await_task.h"
#include "support/test_suite.h"

#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

using namespace CaseFiles;

namespace {

// Store used by the tests that need only one; the rec and deletion helpers default to the same
// name, so the two must stay equal.
const QString archives = QStringLiteral("archives");

// Builds the line expected for a record outside the main store. The value is pasted in as it
// stands, so it must already be JSON text in the stored form: rec(2, "{}", "b") gives
// {"key":2,"store":"b","value":{}}. Lines are compared byte for byte, so the member order matters.
QByteArray rec(int key, const QByteArray &value, const QByteArray &store = "archives")
{
    return "{\"key\":" + QByteArray::number(key) + ",\"store\":\"" + store + "\",\"value\":" + value + "}";
}

// Expected line for a removed record. It carries "deleted" between key and store and has no value;
// this order too is part of the byte comparison.
QByteArray deletion(int key, const QByteArray &store = "archives")
{
    return "{\"key\":" + QByteArray::number(key) + ",\"deleted\":true,\"store\":\"" + store + "\"}";
}

// Ends every line with a line feed, the last one included. Tests that need a torn tail append it
// to the result, where it starts a line of its own.
QByteArray joined(const QList<QByteArray> &lines)
{
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + '\n';
    return text;
}

} // namespace

// Same kinds of values all the way down (integer, unsigned, real, ...), not just equal ones.
bool sameKinds(const Json &a, const Json &b)
{
    // Equal sizes are checked here so that the parallel walks below cannot run past the end of b.
    // For scalars only the type is compared; their values are left to the dump comparison in
    // disagreement().
    if (a.type() != b.type() || a.size() != b.size())
        return false;
    if (a.is_object()) {
        // Members are paired by position, so the same members in another order count as different.
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
            if (x.key() != y.key() || !sameKinds(x.value(), y.value()))
                return false;
        }
    } else if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameKinds(a[i], b[i]))
                return false;
        }
    }
    return true;
}

// Both readers accept the text and read the same value, or both refuse it.
QString disagreement(const std::string &text)
{
    // The last argument turns exceptions off: a refused text comes back as a discarded value,
    // which the next check reads.
    const Json strict = Json::parse(text, nullptr, false);
    Json fast;
    const bool read = JsonLine::parse(text, fast);
    // True when exactly one reader took the text. If both refused it, the second check is skipped
    // as well and the result is an empty string, meaning agreement.
    if (strict.is_discarded() != !read)
        return QStringLiteral("%1 by the line reader only").arg(read ? "accepted" : "refused");
    // The dumps catch different values, member order, and 8 against 8.0. A signed and an unsigned
    // 8 dump to the same text, so the kinds need a check of their own.
    if (read && (strict.dump() != fast.dump() || !sameKinds(strict, fast)))
        return QStringLiteral("read as %1 instead of %2")
            .arg(QString::fromStdString(fast.dump()), QString::fromStdString(strict.dump()));
    return {};
}

// Decoding replaces malformed bytes with U+FFFD, so encoding again gives other bytes than went in.
// A text that survives the round trip unchanged is taken as UTF-8.
bool isUtf8(const std::string &text)
{
    const QByteArray bytes = QByteArray::fromStdString(text);
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// Qt Test runs each private slot as a test, once per row when a slot of the same name ending in
// _data fills a table. init() and cleanup() run around every row, so rows share no file.
class LocalDbTest : public QObject
{
    Q_OBJECT

private:
    // Owned by the fixture: made in init() and deleted in cleanup(), which also removes the folder
    // with everything the test left in it.
    QTemporaryDir *m_dir = nullptr;
    QString m_path;
    // Outlives a single test function because the fixture object is reused; cleanup() therefore
    // has to reset it. It stays null when a test never assigns an opened database.
    std::shared_ptr<LocalDb> m_db;

    // Opens whatever is at m_path at that moment: nothing yet, or a file the test has written
    // before. The result is kept in m_db so that cleanup() can close it.
    std::shared_ptr<LocalDb> openFresh() { return m_db = open(m_path); }
    // Asks the current m_db for the store at each call, so calls after m_db = reopen(m_db) go to
    // the new instance and not to the closed one.
    LocalStore store() { return m_db->store(archives); }

private Q_SLOTS:
    void init()
    {
        m_dir = new QTemporaryDir;
        m_path = m_dir->filePath(QStringLiteral("vudezid_archives.db"));
    }

    void cleanup()
    {
        // The database is closed before its folder is deleted. The null check covers tests whose
        // opens all fail, such as failingOpens, and tests that only use the line reader.
        if (m_db)
            m_db->close();
        m_db.reset();
        delete m_dir;
    }

    void newFileHoldsOnlyTheMetaLine()
    {
        // The folders a and b do not exist yet, so the open has to create them along with the
        // file.
        m_path = m_dir->filePath(QStringLiteral("a/b/vudezid_archives.db"));
        openFresh();
        QCOMPARE(read(m_path), metaLine + '\n');
        QCOMPARE(m_db->version(), 1);
        QCOMPARE(m_db->stats().lineCount, 1);

        // The meta line is written once, not at every open.
        m_db = reopen(m_db);
        QCOMPARE(read(m_path), metaLine + '\n');
        QVERIFY(contents(*m_db).empty());
    }

    void addUpdateDeleteAppendOneLineEach()
    {
        openFresh();
        const qint64 key = TestAwait::await(store().add(parse(R"({"name":"张三","timezone":8.0,"tz":8})")));
        QCOMPARE(key, 1);
        // The update merges: tz is replaced in its old position, pingzhu is added at the end, and
        // timezone stays the real 8.0. The file then gets the whole merged record, not just the
        // changed fields.
        QCOMPARE(TestAwait::await(store().update(parse(R"({"tz":9,"pingzhu":"批注"})"), LocalFinder::byKey(1))), 1);
        QCOMPARE(TestAwait::await(store().remove(LocalFinder::byKey(1))), 1);

        const QList<QByteArray> expected{
            metaLine,
            rec(1, R"({"name":"张三","timezone":8.0,"tz":8})"),
            rec(1, R"({"name":"张三","timezone":8.0,"tz":9,"pingzhu":"批注"})"),
            deletion(1),
        };
        QCOMPARE(lines(m_path), expected);
        // Meta line, add, update and deletion make four lines. Only two of the three lines for key
        // 1 count as obsolete, although no live record is left.
        QCOMPARE(m_db->stats().lineCount, 4);
        QCOMPARE(m_db->stats().obsoleteLineCount, 2);
        QVERIFY(contents(*m_db).empty());
        QVERIFY(contents(*reopen(m_db)).empty());
    }

    void nothingSelectedWritesNothing()
    {
        openFresh();
        TestAwait::await(store().add(parse(R"({"n":1})")));
        const QByteArray before = read(m_path);
        // Key 7 does not exist and the store "other" has never been written to. Each call reports
        // 0 changed records, and the file must stay the same to the byte, without even an empty
        // commit.
        QCOMPARE(TestAwait::await(store().update(parse(R"({"n":2})"), LocalFinder::byKey(7))), 0);
        QCOMPARE(TestAwait::await(store().remove(LocalFinder::byKey(7))), 0);
        QCOMPARE(TestAwait::await(m_db->store(QStringLiteral("other")).clear()), 0);
        QCOMPARE(read(m_path), before);
    }

    void findersCompareValues()
    {
        openFresh();
        TestAwait::await(store().add(parse(R"({"name":"a","time":"1990-01-01 08:00:00","tz":8})")));
        TestAwait::await(store().add(parse(R"({"name":"a","time":"1990-01-01 08:00"})")));
        TestAwait::await(store().add(parse(R"({"name":"a","time":"1990-01-01 08:00:00"})")));

        // Values are compared exactly. Record 2 has the same time without the seconds and must not
        // match, which leaves keys 1 and 3 in key order.
        const auto sameCase = LocalFinder::equals("name", "a") && LocalFinder::equals("time", "1990-01-01 08:00:00");
        const auto found = TestAwait::await(store().find(sameCase));
        QCOMPARE(found.size(), std::size_t(2));
        QCOMPARE(found[0].key, Json(1));
        QCOMPARE(found[1].key, Json(3));
        QCOMPARE(TestAwait::await(store().findFirst(sameCase))->key, Json(1));
        // Record 1 holds the number 8, so looking for the text "8" finds nothing: finders do not
        // convert between kinds.
        QCOMPARE(TestAwait::await(store().find(LocalFinder::equals("tz", "8"))).size(), std::size_t(0));
        // The key matches record 2 but the name does not; a key in the finder must not make it
        // skip the other condition.
        QCOMPARE(TestAwait::await(store().find(LocalFinder::byKey(2) && LocalFinder::equals("name", "b"))).size(),
                 std::size_t(0));
        QVERIFY(!TestAwait::await(m_db->store(QStringLiteral("none")).findFirst(sameCase)));
    }

    void sixthUpdateCompacts()
    {
        openFresh();
        TestAwait::await(store().add(parse(R"({"n":0})")));
        // Five updates of one record leave seven lines, five of them obsolete, and that does not
        // yet cause a rewrite.
        for (int n = 1; n <= 5; ++n) {
            Json fields = Json::object();
            fields["n"] = n;
            TestAwait::await(store().update(fields, LocalFinder::byKey(1)));
        }
        QCOMPARE(lines(m_path).size(), 7);
        QCOMPARE(m_db->stats().compactionCount, 0);

        // The sixth update would make it eight lines with six obsolete ones, which sets off the
        // rewrite. The file is checked straight after the await, so the rewrite belongs to what
        // the caller waits for. Only the meta line and the latest value remain.
        TestAwait::await(store().update(parse(R"({"n":6})"), LocalFinder::byKey(1)));
        const QList<QByteArray> expected{metaLine, rec(1, R"({"n":6})")};
        QCOMPARE(lines(m_path), expected);
        QCOMPARE(m_db->stats().lineCount, 2);
        QCOMPARE(m_db->stats().obsoleteLineCount, 0);
        QCOMPARE(m_db->stats().compactionCount, 1);
        QVERIFY(!QFileInfo::exists(m_db->temporaryPath()));
    }

    void compactionWritesLiveRecordsByStoreAndKey()
    {
        openFresh();
        // The stores are used in the order b, a, main, which differs from the order of their
        // names. Adds are interleaved to show that the rewrite groups records by store instead of
        // replaying the history.
        LocalStore b = m_db->store(QStringLiteral("b"));
        LocalStore a = m_db->store(QStringLiteral("a"));
        LocalStore main = m_db->store(QString::fromLatin1(LocalDb::mainStoreName));
        TestAwait::await(b.add(parse(R"({"x":1})")));
        TestAwait::await(a.add(parse(R"({"x":2})")));
        TestAwait::await(b.add(parse(R"({"x":3})")));
        TestAwait::await(main.add(parse(R"({"x":4})")));
        TestAwait::await(a.add(parse(R"({"x":5})")));
        TestAwait::await(b.remove(LocalFinder::byKey(1)));
        TestAwait::await(m_db->compact());

        // Stores come out in the order they were first used and records by key within each. Key 1
        // of b is gone together with its deletion line, and records of the main store are written
        // without a "store" member. Keys count per store, so each one starts at 1.
        const QList<QByteArray> expected{
            metaLine,
            rec(2, R"({"x":3})", "b"),
            rec(1, R"({"x":2})", "a"),
            rec(2, R"({"x":5})", "a"),
            R"({"key":1,"value":{"x":4}})",
        };
        QCOMPARE(lines(m_path), expected);
        QCOMPARE(m_db->stats().lineCount, 5);
        const auto before = contents(*m_db);
        QCOMPARE(contents(*reopen(m_db)), before);
    }

    void keysFollowTheHighestSeen()
    {
        openFresh();
        for (int i = 0; i < 3; ++i)
            TestAwait::await(store().add(parse(R"({})")));
        // Removing the highest record does not free its key: after 1, 2 and 3 the next key is 4,
        // even though only 1 and 2 are left.
        TestAwait::await(store().remove(LocalFinder::byKey(3)));
        QCOMPARE(TestAwait::await(store().add(parse(R"({})"))), 4);

        // The deletion line of 4 is still in the file: the next run does not reuse it either.
        TestAwait::await(store().remove(LocalFinder::byKey(4)));
        m_db = reopen(m_db);
        QCOMPARE(TestAwait::await(store().add(parse(R"({})"))), 5);

        // Once rewritten, the file no longer knows 5.
        TestAwait::await(store().remove(LocalFinder::byKey(5)));
        // The rewrite drops the deletion lines and leaves records 1 and 2. After the reopen the
        // highest key seen is 2, so 3 is handed out again.
        TestAwait::await(m_db->compact());
        m_db = reopen(m_db);
        QCOMPARE(TestAwait::await(store().add(parse(R"({})"))), 3);
    }

    void valuesRoundTrip_data()
    {
        // The first column is the value handed to add(), the second its text inside the file. They
        // differ where a map has a single member whose key begins with "@": it is wrapped as {"@":
        // map} so that a reader can tell it from a typed value.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("stored");

        QTest::newRow("real stays real") << QByteArray(R"({"tz":8.0})") << QByteArray(R"({"tz":8.0})");
        QTest::newRow("integer stays integer") << QByteArray(R"({"tz":8})") << QByteArray(R"({"tz":8})");
        QTest::newRow("text of a number") << QByteArray(R"({"tz":"8.0"})") << QByteArray(R"({"tz":"8.0"})");
        QTest::newRow("negative zero") << QByteArray(R"({"x":-0.0})") << QByteArray(R"({"x":-0.0})");
        QTest::newRow("small real") << QByteArray(R"({"x":1e-7})") << QByteArray(R"({"x":1e-07})");
        // This is 2 to the power of 53 plus 1, the first positive integer a double cannot hold; a
        // detour through a double would turn it into 9007199254740992.
        QTest::newRow("integer beyond doubles")
            << QByteArray(R"({"x":9007199254740993})") << QByteArray(R"({"x":9007199254740993})");
        QTest::newRow("nested map with one @ key")
            << QByteArray(R"({"a":{"@x":1}})") << QByteArray(R"({"a":{"@":{"@x":1}}})");
        QTest::newRow("record with one @ key")
            << QByteArray(R"({"@x":{"y":2}})") << QByteArray(R"({"@":{"@x":{"y":2}}})");
        QTest::newRow("map with the key @ alone")
            << QByteArray(R"({"a":{"@":1}})") << QByteArray(R"({"a":{"@":{"@":1}}})");
        // Only the outermost map is wrapped. What lies inside a wrapper is stored as it stands, so
        // the inner "@y" and "@" maps get no wrapper of their own.
        QTest::newRow("@ map inside an @ map")
            << QByteArray(R"({"@x":{"@y":{"@":2}}})") << QByteArray(R"({"@":{"@x":{"@y":{"@":2}}}})");
        QTest::newRow("@ map in a list")
            << QByteArray(R"({"l":[{"@t":"s"},1]})") << QByteArray(R"({"l":[{"@":{"@t":"s"}},1]})");
        // A second member makes the map unambiguous, so it is stored without a wrapper.
        QTest::newRow("@ key among others")
            << QByteArray(R"({"@x":1,"y":2})") << QByteArray(R"({"@x":1,"y":2})");
        QTest::newRow("texts with escapes")
            << QByteArray("{\"s\":\"张\\\"\\\\\\n\\t/\"}") << QByteArray("{\"s\":\"张\\\"\\\\\\n\\t/\"}");
        QTest::newRow("empty containers and null")
            << QByteArray(R"({"o":{},"l":[],"n":null,"b":false})")
            << QByteArray(R"({"o":{},"l":[],"n":null,"b":false})");
    }

    void valuesRoundTrip()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, stored);
        openFresh();
        const Json given = Json::parse(value.toStdString());
        TestAwait::await(store().add(given));
        QCOMPARE(lines(m_path).at(1), rec(1, stored));

        // The value is checked twice, since the copy in memory could be right while the file is
        // not. Dumps are compared because == takes 8 and 8.0 as equal, and the dump shows the
        // member order too.
        const auto fromMemory = TestAwait::await(store().find());
        QCOMPARE(fromMemory.at(0).value.dump(), given.dump());
        m_db = reopen(m_db);
        const auto fromFile = TestAwait::await(store().find());
        QCOMPARE(fromFile.at(0).value.dump(), given.dump());
    }

    void foreignValuesRead_data()
    {
        // The columns run the other way round than in valuesRoundTrip_data: first the text in the
        // file, then the value it must be read as.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("value");

        // Reading takes off one wrapper and leaves its content alone, so the inner {"@":1} stays a
        // map. Decoding it again would change data that was stored verbatim.
        QTest::newRow("wrapped content is not decoded again")
            << QByteArray(R"({"a":{"@":{"@x":{"@":1}}}})") << QByteArray(R"({"a":{"@x":{"@":1}}})");
        QTest::newRow("unknown typed value stays a map")
            << QByteArray(R"({"t":{"@Timestamp":"2020-01-01T00:00:00.000Z"}})")
            << QByteArray(R"({"t":{"@Timestamp":"2020-01-01T00:00:00.000Z"}})");
        // "@Blob" is no wrapper, so the map around it is kept and its member is decoded in the
        // usual way: the {"@": ...} inside it is taken off.
        QTest::newRow("typed value with a wrapped member")
            << QByteArray(R"({"t":{"@Blob":{"@":{"@y":1}}}})") << QByteArray(R"({"t":{"@Blob":{"@y":1}}})");
    }

    void foreignValuesRead()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, value);
        // The record is placed in the file before the open, so the value reaches the reader
        // without having passed through the database's own encoder.
        write(m_path, joined({metaLine, rec(1, stored)}));
        openFresh();
        QCOMPARE(QByteArray::fromStdString(TestAwait::await(store().find()).at(0).value.dump()), value);
    }

    void unstorableValuesFailTheWrite()
    {
        openFresh();
        TestAwait::await(store().add(parse(R"({"n":1})")));
        const QByteArray before = read(m_path);

        std::vector<Json> refused;
        // NaN and the infinities have no JSON form, and the byte strings below are not UTF-8, once
        // as a value and once as a key. The list shows that nested values are checked as well; the
        // last entry is a null record.
        refused.push_back(Json::object({{"x", std::nan("")}}));
        refused.push_back(Json::object({{"x", std::numeric_limits<double>::infinity()}}));
        refused.push_back(Json::object({{"x", std::string("\xff\xfe")}}));
        refused.push_back(Json::object({{std::string("\xc3\x28"), 1}}));
        refused.push_back(Json::object({{"list", Json::array({1, -std::numeric_limits<double>::infinity()})}}));
        refused.push_back(Json());
        // Each value must be refused by add and by update. For the null record, update is given
        // the plain number 1 instead, which it must refuse too.
        for (const Json &value : refused) {
            QVERIFY_THROWS_EXCEPTION(LocalDbException, TestAwait::await(store().add(value)));
            QVERIFY_THROWS_EXCEPTION(LocalDbException,
                                     TestAwait::await(store().update(value.is_null() ? Json(1) : value,
                                                                     LocalFinder::byKey(1))));
        }
        // The refused writes left no bytes in the file, did not touch the record in memory and
        // used up no key: the next add gets 2.
        QCOMPARE(read(m_path), before);
        QCOMPARE(TestAwait::await(store().find()).at(0).value, parse(R"({"n":1})"));
        QCOMPARE(TestAwait::await(store().add(parse(R"({})"))), 2);
    }

    void failedStepLeavesNoTrace()
    {
        openFresh();
        TestAwait::await(store().add(parse(R"({"n":1})")));
        const QByteArray before = read(m_path);
        // Adds, updates and removes in a known store, adds to a new one, and only then throws, so
        // every kind of change has to be undone.
        const auto step = [](LocalDb::Transaction &t) {
            t.add(archives, parse(R"({"n":2})"));
            t.update(archives, parse(R"({"n":5})"), LocalFinder::byKey(1));
            t.remove(archives, LocalFinder::byKey(1));
            t.add(QStringLiteral("fresh"), parse(R"({"n":3})"));
            throw std::runtime_error("step failed");
        };
        // The step's own exception reaches the caller with its type unchanged; it is not turned
        // into a LocalDbException.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, TestAwait::await(m_db->transaction(step)));
        QCOMPARE(read(m_path), before);
        QCOMPARE(contents(*m_db), parse(R"({"archives":[[1,{"n":1}]]})"));
        // The store "fresh" existed only within the failed step and must not be listed. The key
        // counter goes back too, so the add below gets 2.
        QCOMPARE(m_db->storeNames(), QStringList{archives});
        QCOMPARE(TestAwait::await(store().add(parse(R"({})"))), 2);
    }

    // A commit of several lines notes the file's size beside it while it appends; an open that
    // finds the note (the writer was killed) cuts the file back to it, unless the note itself
    // is torn or does not fit the file.
    void unfinishedCommitIsTakenBack_data()
    {
        const QByteArray committed = joined({metaLine, rec(1, R"({"n":1})")});
        // A commit of two records that was cut off: record 2 is whole, and of record 3 only the
        // nine bytes {"key":3, were written.
        const QByteArray torn = committed + rec(2, R"({"n":2})") + '\n' + rec(3, R"({"n":3})").left(9);
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("pending");
        QTest::addColumn<QByteArray>("remaining");
        QTest::newRow("torn commit") << torn << QByteArray::number(committed.size()) + '\n' << committed;
        // Both lines of the file are complete, yet record 2 is still taken back: as long as the
        // note exists the commit does not count as finished.
        QTest::newRow("whole commit, note not yet removed")
            << joined({metaLine, rec(1, R"({"n":1})"), rec(2, R"({"n":2})")})
            << QByteArray::number(committed.size()) + '\n' << committed;
        // Only the first digit of the size was written, with no line feed after it. Taken as a
        // size it would cut the file down to a few bytes, so such a note must be ignored.
        QTest::newRow("torn note: the append had not begun")
            << committed << QByteArray::number(committed.size()).left(1) << committed;
        QTest::newRow("note beyond the file") << committed << QByteArray("999999\n") << committed;
    }

    void unfinishedCommitIsTakenBack()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, pending);
        QFETCH(QByteArray, remaining);
        write(m_path, file);
        // The note has to be in place before the open, since that is when it is acted on. It must
        // be gone afterwards in every row, also where it was ignored.
        write(m_path + QStringLiteral(".pending"), pending);
        openFresh();
        QCOMPARE(read(m_path), remaining);
        QVERIFY(!QFileInfo::exists(m_path + QStringLiteral(".pending")));
        QCOMPARE(contents(*m_db), parse(R"({"archives":[[1,{"n":1}]]})"));

        // A commit of several lines leaves no note behind.
        TestAwait::await(m_db->transaction([](LocalDb::Transaction &t) {
            t.add(archives, parse(R"({"n":2})"));
            t.add(archives, parse(R"({"n":3})"));
        }));
        QVERIFY(!QFileInfo::exists(m_path + QStringLiteral(".pending")));
        // The meta line, the surviving record and the two new ones: the records taken back left no
        // bytes between them.
        QCOMPARE(lines(m_path).size(), 4);
    }

    void transactionWritesOneLinePerChangedRecord()
    {
        openFresh();
        TestAwait::await(m_db->transaction([](LocalDb::Transaction &t) {
            // Only the final state of each record is written. Record 1 is added and updated but
            // gets one line with n 2; record 2 is added and removed and gets none. Its key is
            // still used up, so the third add receives 3.
            const qint64 first = t.add(archives, parse(R"({"n":1})"));
            t.update(archives, parse(R"({"n":2})"), LocalFinder::byKey(first));
            const qint64 second = t.add(archives, parse(R"({"n":3})"));
            t.remove(archives, LocalFinder::byKey(second));
            t.add(archives, parse(R"({"n":4})"));
        }));
        const QList<QByteArray> expected{metaLine, rec(1, R"({"n":2})"), rec(3, R"({"n":4})")};
        QCOMPARE(lines(m_path), expected);

        // The step sees its own changes; a transaction inside it is refused.
        TestAwait::await(m_db->transaction([](LocalDb::Transaction &t) {
            QCOMPARE(t.find(archives).size(), std::size_t(2));
            t.clear(archives);
            QCOMPARE(t.find(archives).size(), std::size_t(0));
        }));
        // The first three lines stay as they were; clearing the store appends one deletion line
        // per live record, in key order.
        QCOMPARE(lines(m_path).mid(3), (QList<QByteArray>{deletion(1), deletion(3)}));
        // The inner call throws inside the outer step, and that exception comes out through the
        // outer transaction. A nested call has to be refused at once, since waiting for the outer
        // one to end would block both.
        QVERIFY_THROWS_EXCEPTION(LocalDbException, TestAwait::await(m_db->transaction([this](LocalDb::Transaction &) {
            TestAwait::await(m_db->transaction([](LocalDb::Transaction &) {}));
        })));
    }

    void lineReaderAgreesWithAStrictParser_data()
    {
        QTest::addColumn<QByteArray>("text");
        const char *const texts[] = {
            "", " ", "{}", " [ ] ", "{\"a\":1,\"b\":[true,false,null]}", "{\"a\":1,\"a\":2,\"b\":3}",
            "0", "-0", "01", "-01", "-", "1.", ".5", "+1", "1e5", "1E+5", "1e-5", "1e", "1.5e-3", "-0.0",
            "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
            "9223372036854775808", "1e400", "-1e400", "1e-400", "-1e-400", "123456789012345678901234567890",
            "tru", "true ", " null", "nulls", "falsey",
            "\"\\u00e9\\u4E2D\"", "\"\\ud83d\\ude00\"",
            "\"\\u12\"", "\"\\uZZZZ\"", "\"\\x\"", "\"\\/\\b\\f\\n\\r\\t\"", "\"\\u0000\"",
            "\"a\tb\"", "\"abcdefgh\x01\"", "\"abcdefg\\\"hi\"", "\"0123456789abcdef\"", "\"unterminated",
            "[1,]", "{\"a\":1,}", "{,}", "[1 2]", "{\"a\" 1}", "{\"a\":}", "{1:2}", "\xEF\xBB\xBF{}", "{}x",
            "{} {}", "[[[[[[]]]]]]", "\"张三\\n李四\"", "[1.0,2,-3,4.5e10]",
        };
        for (const char *text : texts)
            QTest::newRow(text) << QByteArray(text);
    }

    void lineReaderAgreesWithAStrictParser()
    {
        QFETCH(QByteArray, text);
        // Comparing with an empty string makes a failure print how the two readers differ, not
        // just that they do.
        QCOMPARE(disagreement(text.toStdString()), QString());
    }

    // Where the reader parts from a strict parser on purpose: a lone surrogate escape is valid
    // JSON, and it reads as U+FFFD instead of failing the line.
    void loneSurrogatesReadAsReplacementCharacters_data()
    {
        // The second column is the dump of the value expected; an empty one means that the text
        // must be refused.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("read");
        QTest::newRow("high surrogate at the end") << QByteArray(R"("\ud83d")") << QByteArray("\"\uFFFD\"");
        QTest::newRow("low surrogate alone") << QByteArray(R"("\ude00")") << QByteArray("\"\uFFFD\"");
        QTest::newRow("high surrogate before a letter") << QByteArray(R"("\ud83dx")") << QByteArray("\"\uFFFDx\"");
        QTest::newRow("high surrogate before another escape")
            << QByteArray(R"("\ud83d\u0041\n")") << QByteArray("\"\uFFFDA\\n\"");
        // The first high surrogate stands alone and becomes U+FFFD; the second must still pair
        // with the low one to give a single emoji.
        QTest::newRow("two high surrogates, then a pair")
            << QByteArray(R"("\ud83d\ud83d\ude00")") << QByteArray("\"\uFFFD\U0001F600\"");
        QTest::newRow("in a key") << QByteArray(R"({"\udfff":1})") << QByteArray("{\"\uFFFD\":1}");
        // The leniency covers lone surrogates only: an escape with too few hex digits still fails
        // the line.
        QTest::newRow("high surrogate, broken escape") << QByteArray(R"("\ud83d\u12")") << QByteArray();
    }

    void loneSurrogatesReadAsReplacementCharacters()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, read);
        Json value;
        const bool parsed = JsonLine::parse(text.toStdString(), value);
        // No JSON value dumps to an empty text, so an empty expectation can stand for refusal
        // without ambiguity.
        QCOMPARE(parsed, !read.isEmpty());
        if (parsed)
            QCOMPARE(QByteArray::fromStdString(value.dump()), read);
    }

    // Another writer's file: members in another order, blanks after ":" and ",", every
    // non-ASCII character escaped (one name cut inside an emoji), a real written as 8e0, CRLF
    // line ends and no final line feed. It opens as written, and a rewrite keeps every case.
    void otherWritersFileOpensAsWritten()
    {
        // Works on a copy in the test's folder, because the compaction further down rewrites the
        // file.
        write(m_path, read(QStringLiteral(QIONGSHU_FIXTURES_DIR "/case_db_other_writer.db")));
        // U+FFFD is written out as its UTF-8 bytes.
        const QByteArray expected =
            "{\"archives_7\":[[1,{\"pingzhu\":\"财星入库，吃到😀\",\"timezone\":8.0,\"name\":\"李\xEF\xBF\xBD\","
            "\"time\":\"1990-06-15 08:30:00\",\"synced\":true,\"latitude\":39.9288,\"longitude\":116.4164,"
            "\"city\":\"北京\"}],[3,{\"name\":\"\xEF\xBF\xBD张\",\"time\":\"2001-09-09 09:09:00\","
            "\"tz_id\":null,\"pingzhu\":\"客户说：\\\"准\\\"\"}]]}";

        openFresh();
        QCOMPARE(QByteArray::fromStdString(contents(*m_db).dump()), expected);
        QCOMPARE(m_db->version(), 1);
        // Unusual but valid formatting must not count as damage, so no copy is set aside.
        QVERIFY(damagedCopies(m_path).isEmpty());

        // The rewrite puts the records into the database's own format; reopening then proves that
        // this form reads back to the same dump, member order and 8.0 included.
        TestAwait::await(m_db->compact());
        m_db = reopen(m_db);
        QCOMPARE(QByteArray::fromStdString(contents(*m_db).dump()), expected);
    }

    void lineReaderAgreesOnGeneratedLines()
    {
        // Random values, their text cut short and bytes changed to characters of the grammar.
        QRandomGenerator random(8);
        const std::string alphabet = "{}[]\",:.-+eE0123456789tfnu\\ \t";
        const auto makeString = [&] {
            // A mix of plain letters, characters of two to four bytes, and characters that a dump
            // has to escape. The bound in the loop below must match the number of pieces, twelve.
            static const char *const pieces[] = {"a", "Z", "张", "😀", "\"", "\\", "\n", "\t", "\x01", "/", " ", "é"};
            std::string text;
            for (int n = random.bounded(12); n > 0; --n)
                text += pieces[random.bounded(12)];
            return text;
        };
        // A std::function, because the lambda calls itself through the captured name. Cases 0 to 5
        // are scalars and the last two are containers; from depth 4 on only scalars are drawn,
        // which ends the recursion.
        std::function<Json(int)> makeValue = [&](int depth) -> Json {
            switch (random.bounded(depth > 3 ? 6 : 8)) {
            case 0: return Json(nullptr);
            case 1: return Json(random.bounded(2) == 1);
            // Shifting a 64-bit number by 0 to 63 bits spreads the results over all lengths; drawn
            // directly, nearly all would have close to the full number of digits. Negative numbers
            // stay negative.
            case 2: return Json(qint64(random.generate64()) >> random.bounded(64));
            case 3: return Json(random.generateDouble() * std::pow(10.0, random.bounded(-30, 30)) * (random.bounded(2) ? 1 : -1));
            case 4: return Json(random.generate64() >> random.bounded(64));
            case 5: return Json(makeString());
            case 6: {
                Json list = Json::array();
                for (int n = random.bounded(5); n > 0; --n)
                    list.push_back(makeValue(depth + 1));
                return list;
            }
            default: {
                Json map = Json::object();
                for (int n = random.bounded(5); n > 0; --n)
                    map[makeString()] = makeValue(depth + 1);
                return map;
            }
            }
        };
        // Rounds go in threes: the text as dumped, then one cut short, then one with a single byte
        // changed. The seed is fixed, so a failing round comes back in the next run.
        for (int round = 0; round < 3000; ++round) {
            std::string text = makeValue(0).dump();
            // The new length lies between 0 and one less than the old, so at least one byte is
            // lost and the text may end up empty.
            if (round % 3 == 1 && !text.empty())
                text.resize(std::size_t(random.bounded(int(text.size()))));
            if (round % 3 == 2 && !text.empty())
                text[std::size_t(random.bounded(int(text.size())))] = alphabet[std::size_t(random.bounded(int(alphabet.size())))];
            // A cut or a changed byte can fall inside a multi-byte character. Those texts are left
            // out, so the readers are compared on grammar and not on broken encoding.
            if (!isUtf8(text))
                continue;
            const QString problem = disagreement(text);
            QVERIFY2(problem.isEmpty(), qPrintable(QString::fromStdString(text) + QStringLiteral(": ") + problem));
        }
    }

    void recovery_data()
    {
        // The flags tell an absent file from an empty one. "tilde" is the rewrite file beside the
        // database, and "damagedCopy" says whether the original bytes must have been set aside in
        // a copy.
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("tildeExists");
        QTest::addColumn<QByteArray>("tilde");
        QTest::addColumn<QByteArray>("fileAfterOpen");
        QTest::addColumn<QByteArray>("records");
        QTest::addColumn<bool>("damagedCopy");
        QTest::addColumn<int>("version");

        const QByteArray r1 = rec(1, R"({"name":"张三"})");
        const QByteArray r2 = rec(2, R"({"name":"李四","tz":8.0})");
        const QByteArray both = R"({"archives":[[1,{"name":"张三"}],[2,{"name":"李四","tz":8.0}]]})";
        const QByteArray first = R"({"archives":[[1,{"name":"张三"}]]})";
        const QByteArray clean = joined({metaLine, r1, r2});
        // (moc counts braces inside raw strings, so this unbalanced line is written escaped)
        const QByteArray torn = "{\"key\":3,\"store\":\"archives\",\"value\":{\"name\":\"王";

        QTest::newRow("empty file") << true << QByteArray() << false << QByteArray()
                                    << joined({metaLine}) << QByteArray("{}") << false << 1;
        QTest::newRow("meta line only") << true << joined({metaLine}) << false << QByteArray()
                                        << joined({metaLine}) << QByteArray("{}") << false << 1;
        QTest::newRow("garbage between records")
            << true << joined({metaLine, r1, "garbage {", r2}) << false << QByteArray() << clean << both << true << 1;
        // An empty line is treated as damage like any other unreadable one: the file is rewritten
        // without it and a copy is kept.
        QTest::newRow("blank line") << true << joined({metaLine, "", r1, r2}) << false << QByteArray() << clean
                                    << both << true << 1;
        QTest::newRow("torn last line") << true << joined({metaLine, r1, r2}) + torn << false << QByteArray()
                                        << clean << both << true << 1;
        QTest::newRow("record line without value")
            << true << joined({metaLine, r1, R"({"key":5,"store":"archives"})", r2}) << false << QByteArray()
            << clean << both << true << 1;
        QTest::newRow("object that is neither record nor meta")
            << true << joined({metaLine, r1, R"({"store":"archives"})", r2}) << false << QByteArray() << clean
            << both << true << 1;
        // Keys are integers or text, so a record with the key 1.5 is dropped as damaged.
        QTest::newRow("key of another kind")
            << true << joined({metaLine, r1, R"({"key":1.5,"store":"archives","value":{}})", r2}) << false
            << QByteArray() << clean << both << true << 1;
        // Both records are read, but the missing meta line alone is reason for a rewrite that puts
        // it in front.
        QTest::newRow("no meta line first") << true << joined({r1, r2}) << false << QByteArray() << clean << both
                                            << true << 1;
        QTest::newRow("CRLF line ends") << true << metaLine + "\r\n" + r1 + "\r\n" + r2 + "\r\n" << false
                                        << QByteArray() << metaLine + "\r\n" + r1 + "\r\n" + r2 + "\r\n" << both
                                        << false << 1;
        QTest::newRow("CR line ends") << true << metaLine + "\r" + r1 + "\r" + r2 << false << QByteArray()
                                      << metaLine + "\r" + r1 + "\r" + r2 << both << false << 1;
        // The bad line is skipped when reading but stays in the file: on its own it causes neither
        // a rewrite nor a copy, unlike a garbage line that is valid UTF-8.
        const QByteArray notUtf8 = joined({metaLine, r1, "\xff\xfe{\"key\":9}", r2});
        QTest::newRow("line that is not UTF-8 stays until a rewrite")
            << true << notUtf8 << false << QByteArray() << notUtf8 << both << false << 1;
        // Keeps one of the three bytes of the character, so the tail is not valid UTF-8 and is
        // left in place like the row above. A tail torn between characters, as in "torn last
        // line", leads to a rewrite instead.
        const QByteArray halfCharacter = joined({metaLine, r1}) + r2.left(r2.indexOf("李") + 1);
        QTest::newRow("torn inside a character")
            << true << halfCharacter << false << QByteArray() << halfCharacter << first << false << 1;
        // The torn line forces the rewrite, and that rewrite drops the line that is not UTF-8 as
        // well. The copy keeps both.
        QTest::newRow("not UTF-8 and a torn line")
            << true << joined({metaLine, r1, "\xc3\x28", r2}) + torn << false << QByteArray() << clean << both
            << true << 1;
        // Without a database file the rewrite file takes its place, so its records are not lost.
        QTest::newRow("rewrite left beside no file")
            << false << QByteArray() << true << clean << clean << both << false << 1;
        // If both exist, the database file counts and the records of the other are ignored: only
        // record 1 is read. The rewrite file is left where it is.
        QTest::newRow("unfinished rewrite beside the file")
            << true << joined({metaLine, r1}) << true << joined({metaLine, r2}) << joined({metaLine, r1}) << first
            << false << 1;
        // Seven lines in which records 1 and 3 are deleted and record 2 is replaced. That is too
        // little waste for a rewrite, so the file stays as it is and only the latest value of
        // record 2 is read.
        const QByteArray history = joined({metaLine, r1, rec(2, "{}"), deletion(1), r2, rec(3, "{}"), deletion(3)});
        QTest::newRow("updates and deletions below the thresholds")
            << true << history << false << QByteArray() << history << QByteArray(R"({"archives":[[2,{"name":"李四","tz":8.0}]]})")
            << false << 1;
        // A meta line may come up again further down; the version of the last one holds, here 3.
        const QByteArray laterMeta = joined({R"({"version":2})", r1, R"({"version":3,"other":1})"});
        QTest::newRow("later meta line") << true << laterMeta << false << QByteArray() << laterMeta << first << false
                                         << 3;
        // The file is read a mebibyte at a time: lines longer than that, and a CRLF pair whose
        // halves fall into two reads.
        constexpr int mebibyte = 1 << 20;
        const auto withNotes = [](const QByteArray &notes) { return rec(1, R"({"notes":")" + notes + R"("})"); };
        // Sized so that the meta line, its two line-end bytes and the record fill a mebibyte less
        // one byte. The record's CR is then the last byte of the first read and its LF the first
        // of the second. Taken as two line ends, they would yield a blank line, and the file would
        // be rewritten as damaged.
        const QByteArray notes(mebibyte - 1 - int(metaLine.size() + 2 + withNotes({}).size()), 'x');
        const QByteArray crlfAcrossReads = metaLine + "\r\n" + withNotes(notes) + "\r\n" + r2 + "\r\n";
        QTest::newRow("CRLF pair across two reads")
            << true << crlfAcrossReads << false << QByteArray() << crlfAcrossReads
            << QByteArray(R"({"archives":[[1,{"notes":")" + notes + R"("}],[2,{"name":"李四","tz":8.0}]]})")
            << false << 1;
        // The line spans more than two reads, so its pieces have to be put together. The \xff line
        // after it makes the file as a whole invalid UTF-8, while the long line must still be
        // read.
        const QByteArray longNotes(2 * mebibyte + 100, 'y');
        const QByteArray longLineNotUtf8 = joined({metaLine, withNotes(longNotes), "\xff", r2});
        QTest::newRow("lines longer than a read in a file that is not UTF-8")
            << true << longLineNotUtf8 << false << QByteArray() << longLineNotUtf8
            << QByteArray(R"({"archives":[[1,{"notes":")" + longNotes + R"("}],[2,{"name":"李四","tz":8.0}]]})")
            << false << 1;
        // Lines without a "store" member belong to the main store, which contents() lists as
        // _main. Keys may be text, values need not be maps, and number keys are listed before text
        // keys whatever their order in the file.
        const QByteArray mainStore = joined({metaLine, R"({"key":"k","value":{"x":1}})", R"({"key":2,"value":[1]})"});
        QTest::newRow("main store and text keys")
            << true << mainStore << false << QByteArray() << mainStore << QByteArray(R"({"_main":[[2,[1]],["k",{"x":1}]]})")
            << false << 1;
    }

    void recovery()
    {
        QFETCH(bool, fileExists);
        QFETCH(QByteArray, file);
        QFETCH(bool, tildeExists);
        QFETCH(QByteArray, tilde);
        QFETCH(QByteArray, fileAfterOpen);
        QFETCH(QByteArray, records);
        QFETCH(bool, damagedCopy);
        QFETCH(int, version);

        const QString tildePath = m_dir->filePath(QStringLiteral("~vudezid_archives.db"));
        if (fileExists)
            write(m_path, file);
        if (tildeExists)
            write(tildePath, tilde);

        openFresh();
        QCOMPARE(read(m_path), fileAfterOpen);
        QCOMPARE(QByteArray::fromStdString(contents(*m_db).dump()), records);
        QCOMPARE(m_db->version(), version);
        // The rewrite file is still there only if a database file stood beside it; alone, it has
        // become the database file.
        QCOMPARE(QFileInfo::exists(tildePath), fileExists && tildeExists);
        const QStringList copies = damagedCopies(m_path);
        QCOMPARE(copies.size(), damagedCopy ? 1 : 0);
        // The copy must hold the file as it was before the open, byte for byte, so that nothing
        // the repair dropped is lost.
        if (damagedCopy)
            QCOMPARE(read(m_dir->filePath(copies.at(0))), file);

        // Whatever was read is what the next run reads.
        const QByteArray recordsRead = QByteArray::fromStdString(contents(*m_db).dump());
        m_db = reopen(m_db);
        QCOMPARE(QByteArray::fromStdString(contents(*m_db).dump()), recordsRead);
    }

    void failingOpens_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");

        // These lines are valid JSON but no objects. Unlike garbage, which is dropped with a copy
        // kept, they make the whole open fail. An empty message accepts whatever text the
        // exception carries.
        QTest::newRow("number line") << joined({metaLine, "42"}) << QString();
        QTest::newRow("text line") << joined({metaLine, R"("abc")"}) << QString();
        QTest::newRow("list line") << joined({metaLine, "[1,2]"}) << QString();
        QTest::newRow("null line") << joined({metaLine, "null"}) << QString();
        QTest::newRow("content codec") << joined({R"({"version":1,"format":1,"codec":"x"})", rec(1, "{}")})
                                       << QStringLiteral("Invalid codec signature");
    }

    void failingOpens()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        write(m_path, file);
        // The second attempt shows that a failed open leaves nothing behind, in memory or on disk,
        // that would let a later one through.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                open(m_path);
                QFAIL("the open succeeded");
            } catch (const LocalDbException &error) {
                if (!message.isEmpty())
                    QCOMPARE(QString::fromUtf8(error.what()), message);
            }
        }
        // A refused file must stay untouched: no repair, no rewrite.
        QCOMPARE(read(m_path), file);
    }

    // A holder killed as it took the lock leaves it empty, cut short or naming a process that
    // has ended. The next open, however soon, takes the file over instead of taking the lock
    // for a running copy's.
    void locksOfKilledHoldersGo_data()
    {
        QTest::addColumn<QByteArray>("lock");
        QProcess ended;
        ended.start(QStringLiteral("true"), QStringList());
        QVERIFY(ended.waitForStarted());
        // The id is read while the process object still has it, after the start and before the
        // wait for the end; QProcess reports 0 once the process has finished.
        const QByteArray gone = QByteArray::number(ended.processId());
        QVERIFY(ended.waitForFinished());
        QTest::newRow("empty, made just now") << QByteArray();
        QTest::newRow("its process id cut short") << gone.left(2);
        QTest::newRow("only the process id") << gone + '\n';
        // Process id, application name, host name, machine id and boot id, one per line, as
        // QLockFile writes them. Host and boot match this run, so only the ended process shows
        // that the lock is stale.
        QTest::newRow("whole, of a process that ended")
            << gone + "\nqiongshu\n" + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId()
                   + '\n' + QSysInfo::bootUniqueId() + '\n';
    }

    void locksOfKilledHoldersGo()
    {
        QFETCH(QByteArray, lock);
        write(m_path + QStringLiteral(".lock"), lock);
        // Catches the exception only to put its text into the failure report.
        try {
            openFresh();
        } catch (const LocalDbException &error) {
            QFAIL(error.what());
        }
        // An add after the open shows that the file was really taken over for writing and not just
        // read.
        TestAwait::await(store().add(parse(R"({"name":"甲"})")));
        QCOMPARE(TestAwait::await(store().find()).size(), size_t(1));
    }

    void openIsSharedPerPath()
    {
        openFresh();
        // The folder x does not exist, so the path must be normalised before it is looked up;
        // another spelling of the same path gives the same instance.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(open(m_dir->filePath(QStringLiteral("x/../vudezid_archives.db"))).get(), m_db.get());
        m_db->close();
        // After close() the old instance refuses work, even though m_db still holds it.
        QVERIFY_THROWS_EXCEPTION(LocalDbException, TestAwait::await(store().add(parse("{}"))));
        const auto fresh = open(m_path);
        // m_db keeps the old object alive up to here, so the new one cannot have been given the
        // same address by chance.
        QVERIFY(fresh.get() != m_db.get());
        m_db = fresh;
    }

    void missingLineFeedStartsAFreshLine()
    {
        const QByteArray r1 = rec(1, R"({"n":1})");
        write(m_path, metaLine + '\n' + r1);
        openFresh();
        // The open alone does not add the missing line feed. The next append writes it first;
        // otherwise the new record would be glued to the end of r1 and both would be lost.
        QCOMPARE(read(m_path), metaLine + '\n' + r1);
        TestAwait::await(store().add(parse(R"({"n":2})")));
        QCOMPARE(lines(m_path), (QList<QByteArray>{metaLine, r1, rec(2, R"({"n":2})")}));
    }

    void fragmentOfACharacterIsNotSwallowed()
    {
        const QByteArray r1 = rec(1, R"({"n":"一"})");
        // Both records have the same layout up to the character, so its position in r1 serves for
        // record 2 as well. Two of its three bytes are kept, which leaves a tail that is not
        // UTF-8.
        const QByteArray fragment = rec(2, R"({"n":"二"})").left(r1.indexOf("一") + 2);
        write(m_path, joined({metaLine, r1}) + fragment);
        openFresh();
        TestAwait::await(store().add(parse(R"({"n":"三"})")));
        // The fragment stays and is closed with a line feed, so the new record starts on a line of
        // its own. The unreadable fragment does not count towards the keys, and the new record
        // gets 2.
        QCOMPARE(read(m_path), joined({metaLine, r1}) + fragment + '\n' + rec(2, R"({"n":"三"})") + '\n');
        m_db = reopen(m_db);
        QCOMPARE(contents(*m_db), parse(R"({"archives":[[1,{"n":"一"}],[2,{"n":"三"}]]})"));
    }

    void failedAppendFailsAndChangesNothing()
    {
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("needs /dev/full to make writes fail");
        openFresh();
        TestAwait::await(store().add(parse(R"({"n":1})")));
        const QByteArray before = read(m_path);

        // Every write to the file now fails as on a full disk.
        const QString kept = m_path + QStringLiteral(".kept");
        QVERIFY(QFile::rename(m_path, kept));
        // The path now leads to a device where writes fail for lack of space. The database must
        // reach the file by its path for this to work, which the results below confirm.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), m_path));
        for (int i = 0; i < 3; ++i) // QFile opening a device for appending
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Cannot call seek on a sequential device")));
        QVERIFY_THROWS_EXCEPTION(LocalDbException, TestAwait::await(store().add(parse(R"({"n":2})"))));
        QVERIFY_THROWS_EXCEPTION(LocalDbException,
                                 TestAwait::await(store().update(parse(R"({"n":9})"), LocalFinder::byKey(1))));
        QVERIFY_THROWS_EXCEPTION(LocalDbException, TestAwait::await(store().clear()));
        // None of the three failed calls may show in memory: the record keeps n 1, nothing is
        // added and nothing is cleared.
        QCOMPARE(contents(*m_db), parse(R"({"archives":[[1,{"n":1}]]})"));

        // Removes the link, not the device. With the real file back, the next add gets key 2, as
        // the failed add used none, and its line follows directly on the old content.
        QVERIFY(QFile::remove(m_path));
        QVERIFY(QFile::rename(kept, m_path));
        QCOMPARE(TestAwait::await(store().add(parse(R"({"n":3})"))), 2);
        QCOMPARE(read(m_path), before + rec(2, R"({"n":3})") + '\n');
        QCOMPARE(contents(*reopen(m_db)), parse(R"({"archives":[[1,{"n":1}],[2,{"n":3}]]})"));
    }

    void damagedLinesAreCopiedBeforeARewriteDropsThem()
    {
        const QByteArray original = joined({metaLine, rec(1, "{}"), "\xff\xfe", rec(2, "{}")});
        write(m_path, original);
        openFresh();
        // The open skips the line but leaves it in the file, so there is nothing to set aside yet.
        // The copy is due when the compaction below would drop it.
        QVERIFY(damagedCopies(m_path).isEmpty());

        TestAwait::await(m_db->compact());
        QCOMPARE(lines(m_path), (QList<QByteArray>{metaLine, rec(1, "{}"), rec(2, "{}")}));
        const QStringList copies = damagedCopies(m_path);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(read(m_dir->filePath(copies.at(0))), original);

        // The file is clean now: a later rewrite keeps no further copy.
        TestAwait::await(m_db->compact());
        QCOMPARE(damagedCopies(m_path).size(), 1);
    }

    void failedRewriteAtOpenKeepsTheFile()
    {
        const QByteArray original = joined({metaLine, rec(1, "{}"), "garbage", rec(2, "{}")});
        write(m_path, original);
        // A folder in the rewrite's place makes the rewrite fail.
        const QString blocker = m_dir->filePath(QStringLiteral("~vudezid_archives.db"));
        // The folder has content, so it can neither be opened as a file nor be removed like an
        // empty folder.
        QVERIFY(QDir().mkpath(blocker + QStringLiteral("/inside")));
        // The garbage line calls for a rewrite at open, and when that fails the open fails with
        // it. The original stays as it was, so another try after the obstacle is gone can still
        // repair it.
        QVERIFY_THROWS_EXCEPTION(LocalDbException, open(m_path));
        QCOMPARE(read(m_path), original);

        QVERIFY(QDir(blocker).removeRecursively());
        openFresh();
        QCOMPARE(lines(m_path), (QList<QByteArray>{metaLine, rec(1, "{}"), rec(2, "{}")}));
    }

    void failedRewriteAfterACommitKeepsTheChange()
    {
        openFresh();
        const QString blocker = m_db->temporaryPath();
        QVERIFY(QDir().mkpath(blocker + QStringLiteral("/inside")));
        TestAwait::await(store().add(parse(R"({"n":0})")));
        // Expected just once, for the rewrite that the sixth update sets off. Qt Test fails the
        // test if an announced message does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[LocalDb\\] rewrite of")));
        for (int n = 1; n <= 6; ++n)
            TestAwait::await(store().update(Json::object({{"n", n}}), LocalFinder::byKey(1)));
        // Meta line, add and six updates: the sixth was committed before the rewrite failed, so
        // the caller sees success and the change is kept.
        QCOMPARE(lines(m_path).size(), 8);
        QCOMPARE(m_db->stats().compactionCount, 0);
        QCOMPARE(contents(*m_db), parse(R"({"archives":[[1,{"n":6}]]})"));

        QVERIFY(QDir(blocker).removeRecursively());
        // The obsolete lines are still counted, so the next update tries the rewrite again and
        // this time it goes through.
        TestAwait::await(store().update(parse(R"({"n":7})"), LocalFinder::byKey(1)));
        QCOMPARE(lines(m_path), (QList<QByteArray>{metaLine, rec(1, R"({"n":7})")}));
    }
};

// The moc output is included below because the class with Q_OBJECT is defined in a source file;
// without it the meta-object code would be missing at link time.
QIONGSHU_TEST(LocalDbTest);
#include "local_db_test.moc"
