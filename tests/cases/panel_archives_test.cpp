#include "cases/archives_model.h"
#include "cases/case_csv.h"
#include "cases/case_exchange.h"
#include "cases/panel_archives.h"

#include "cases/case_panels_support.h"
#include "support/test_suite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <iostream>
#include <string>

using Reply = StandInBackend::Reply;
using namespace CasePanelTest;

namespace {

// Builds a record with the fields a saved case carries. The time is plain text and need not be a
// date: many tests pass "1" or "2" merely to tell cases apart. The offset is the floating 8.0, so
// that tests can see it become the whole number 8 in cloud and opened forms.
Json storedCase(const char *name, const char *time, bool synced = false)
{
    return Json{{"name", name}, {"sex", "female"}, {"time", time}, {"country", ""}, {"city", "上海"},
                {"district", ""}, {"latitude", 31.23}, {"longitude", 121.47}, {"timezone", 8.0},
                {"pingzhu", "批注"}, {"astronomyMeta", "{}"}, {"astronomySnapshot", "{}"},
                {"chartDomains", "{}"}, {"synced", synced}};
}

QByteArray fixture(const QString &name)
{
    // The directory macro is a string literal that is joined to "/cases/" at compile time.
    QFile file(QStringLiteral(QIONGSHU_FIXTURES_DIR "/cases/") + name);
    // A missing fixture ends the whole run. Returning empty bytes would let a test that expects an
    // unreadable file fail, or pass, for another reason.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// Keeps the order of the records, so callers must sort when the order of the store is not what
// they test. A record without a name is passed on as a null value.
QStringList namesOf(const std::vector<ArchiveRecord> &records)
{
    QStringList names;
    for (const ArchiveRecord &record : records)
        names.append(JsonText::textOf(record.value("name", Json())));
    return names;
}

// Its value is the path of the case file to hold. Unset or empty means a normal test run.
constexpr const char *otherCopyVariable = "QIONGSHU_OTHER_COPY_STORE";

// Another copy of the program with the case file open: it saves a case, then one more on each
// "add" line of its input, and ends when its input closes.
int runOtherCopy(const QString &path)
{
    try {
        // The store belongs to the signed-out user, the same one that save(std::nullopt, ...)
        // writes to in the parent process.
        LocalStore store = TestAwait::await(LocalDb::open(path))->store(QStringLiteral("archives"));
        // Saved before "ready" is printed, so once the parent reads that line the file is held and
        // already contains 乙.
        TestAwait::await(store.add(storedCase("乙", "1990-01-02 08:00:00")));
        // std::endl flushes. Output to a pipe is buffered, and without the flush the parent would
        // wait for a line that is still in this process.
        std::cout << "ready" << std::endl;
        // getline fails when the parent closes its write channel. That ends the loop and leads to
        // the orderly close below.
        for (std::string line; std::getline(std::cin, line);) {
            if (line == "add") {
                TestAwait::await(store.add(storedCase("丙", "1990-01-03 08:00:00")));
                std::cout << "added" << std::endl;
            }
        }
        // Closed by hand because the process ends through std::_Exit, which runs no destructors of
        // static objects.
        store.database().close();
    } catch (const std::exception &error) {
        // The reason goes out as the next line of output. The parent compares whole lines, so it
        // fails at once instead of waiting for its time limit.
        std::cout << error.what() << std::endl;
        return 1;
    }
    return 0;
}

// The other copy is this executable started again with the variable set; it never reaches
// the test runner.
const bool otherCopy = [] {
    // Runs while static objects are initialised, before main. In a normal run the variable is
    // empty and the lambda just returns false.
    const QByteArray path = qgetenv(otherCopyVariable);
    if (path.isEmpty())
        return false;
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so both are
    // locals that outlive it. The application object is needed for the event loop that the awaited
    // store calls run on.
    int argc = 1;
    char name[] = "other-copy";
    char *argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    // Leaves the process with the result as exit code. Neither main nor the destructors of static
    // objects run, and the lines printed so far were flushed by std::endl.
    std::_Exit(runOtherCopy(QString::fromLocal8Bit(path)));
}();

// Collects output until a newline has come, since a line may arrive in pieces. The 30 seconds
// apply to each wait, not to the sum. On a timeout or when the process ends early, the loop stops
// and the comparison fails. Output beyond the expected line fails it too, so the two processes
// must take turns: one command, one line.
bool readLine(QProcess &process, const QByteArray &expected)
{
    QByteArray output;
    while (!output.contains('\n') && process.waitForReadyRead(30'000))
        output += process.readAllStandardOutput();
    return output == expected + '\n';
}

} // namespace

// Qt calls init and cleanup around each test function and each of its data rows, so no row sees
// the cases, session or backend answers of another. The panel is built by the tests themselves,
// because many must first save cases or sign in.
class PanelArchivesTest : public QObject
{
    Q_OBJECT

private:
    // Declared before the panel, so that even without cleanup the panel is destroyed first. The
    // panel is built from this setup's api, auth and callbacks.
    std::unique_ptr<CasePanelSetup> s;
    std::unique_ptr<PanelArchives> panel;

    // Returns when the panel no longer loads, which is also the case after a failed load: the test
    // with a second copy relies on that to read the error shown. The last argument refuses each
    // request to sign in, so cloud actions of a signed-out panel come to an end.
    void makePanel()
    {
        panel = std::make_unique<PanelArchives>(s->api, s->auth, s->openCase(), QStringLiteral("命库"),
                                                s->refuseSignIn());
        panel->resize(520, 640);
        panel->show();
        QTRY_VERIFY(!panel->isLoading());
    }
    // Cases saved through a second service on the same store, as the workspace saves them.
    void save(std::optional<qint64> user, const Json &record)
    {
        // The user id picks whose store is written, and no id means the signed-out store. The
        // panel is not told of the save by this code; a panel already open has to learn of it from
        // the store.
        ArchiveService other;
        other.userId = user;
        TestAwait::await(other.save(record));
    }
    // Compares the whole label and also finds buttons that are hidden or disabled. Gives null when
    // no button bears the label.
    QToolButton *toolButton(const QString &label)
    {
        for (QToolButton *button : panel->findChildren<QToolButton *>())
            if (button->text() == label)
                return button;
        return nullptr;
    }
    // Reads through a new service rather than from the panel's list, so a test sees what was
    // really saved, even for a user who is not signed in.
    std::vector<ArchiveRecord> stored(std::optional<qint64> user)
    {
        ArchiveService other;
        other.userId = user;
        return TestAwait::await(other.getAll());
    }

private Q_SLOTS:
    void init() { s = std::make_unique<CasePanelSetup>(); }
    void cleanup()
    {
        // The order matters: first the panel, which uses both the store and the setup, then the
        // database, and last the setup, whose platform names the folder that the case file lies
        // in.
        panel.reset();
        TestAwait::await(openLocalDb())->close();
        s.reset();
    }

    // A second copy of the program meets the case file held by the first: its list and its
    // saves are refused with the reason, and it writes nothing. Once the first copy has ended,
    // the case file is this one's, and no case either copy saved is lost.
    void aSecondCopyIsRefusedTheCaseFile()
    {
        // This must be the very file the panel's own store opens. With any other path the two
        // processes would not meet and nothing would be refused.
        const QString path = s->platform.directories->documentsDir() + QStringLiteral("/vudezid_archives.db");
        QProcess first;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The variable is added to a copy of the environment that is handed to the child. This
        // process keeps its own environment and goes on as the test runner.
        environment.insert(QString::fromLatin1(otherCopyVariable), path);
        first.setProcessEnvironment(environment);
        first.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(first.waitForStarted(10'000));
        QVERIFY2(readLine(first, "ready"), "the first copy did not open the case file");

        // The text is taken from the exception itself, so the label is checked to carry the same
        // reason that a refused save throws.
        const QString inUse = QString::fromUtf8(LocalDbInUse().what());
        makePanel();
        QStringList shown;
        for (QLabel *label : panel->findChildren<QLabel *>())
            if (label->isVisible())
                shown.append(label->text());
        QVERIFY2(shown.contains(QStringLiteral("加载失败: ") + inUse), qPrintable(shown.join(u'|')));
        QVERIFY_THROWS_EXCEPTION(LocalDbInUse, save(std::nullopt, storedCase("甲", "1990-01-01 08:00:00")));

        // The refused attempts above must not have disturbed the holder: it can still write. This
        // also puts a case into the file after the refusal, which the final check looks for.
        first.write("add\n");
        QVERIFY2(readLine(first, "added"), "the first copy could not save on");
        // Ends the child's input, so its loop stops, it closes the database and exits with 0. The
        // exit is awaited below because the file is free only after that.
        first.closeWriteChannel();
        QVERIFY(first.waitForFinished(30'000));
        QCOMPARE(first.exitCode(), 0);

        // The same process was refused a moment ago. This save succeeds only if the failed opening
        // is not remembered.
        save(std::nullopt, storedCase("甲", "1990-01-01 08:00:00"));
        QStringList names = namesOf(stored(std::nullopt));
        // Sorting goes by code unit, which gives 丙, 乙, 甲. 乙 was saved at the start of the child, 丙
        // on "add" and 甲 by this process.
        names.sort();
        QCOMPARE(names, (QStringList{"丙", "乙", "甲"}));
    }

    void caseDataFromStoredCase_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("opened");
        // Defaults fill what is missing: male, noon of 2000-01-01 and offset 8. With no
        // coordinates at all both are 0.0 and the source says that a fallback applies.
        QTest::newRow("no time, no place")
            << QByteArray(R"({"name":"甲"})")
            << QByteArray(R"({"name":"甲","sex":"male","time":"2000-01-01 12:00:00","city":"","latitude":0.0,"longitude":0.0,"timezone":8,"pingzhu":"","coordSource":"beijing-fallback"})");
        // 女 becomes female, the time gains ":00", and the texts "39.9", "116.4" and "5.5" become
        // numbers. The half hour in the offset must survive.
        QTest::newRow("minutes only, text coordinates")
            << QByteArray(R"({"name":"乙","sex":"女","time":"1990-05-01 08:30","latitude":"39.9","longitude":"116.4","timezone":"5.5"})")
            << QByteArray(R"({"name":"乙","sex":"female","time":"1990-05-01 08:30:00","city":"","latitude":39.9,"longitude":116.4,"timezone":5.5,"pingzhu":"","coordSource":"raw"})");
        // A negative offset is kept here because the longitude is negative too; compare the next
        // row, where the two disagree.
        QTest::newRow("west keeps its offset")
            << QByteArray(R"({"name":"丙","time":"1990-05-01 08:30:00","longitude":-74,"latitude":40.7,"timezone":-5})")
            << QByteArray(R"({"name":"丙","sex":"male","time":"1990-05-01 08:30:00","city":"","latitude":40.7,"longitude":-74.0,"timezone":-5,"pingzhu":"","coordSource":"raw"})");
        // Longitude 116 lies east, so the offset -5 contradicts it and 8 is used. A latitude that
        // is no number becomes 0.0, yet the source stays "raw", and the time "x" passes unchanged.
        QTest::newRow("east with a western offset")
            << QByteArray(R"({"name":"丁","sex":"female","time":"x","longitude":116,"latitude":"bad","timezone":-5,"pingzhu":"注"})")
            << QByteArray(R"({"name":"丁","sex":"female","time":"x","city":"","latitude":0.0,"longitude":116.0,"timezone":8,"pingzhu":"注","coordSource":"raw"})");
        // An imported or synced offset with no whole number to it counts as missing.
        for (const char *offset : {R"("inf")", R"("nan")", "1e300", "-1e300"}) {
            // The offset is spliced into the JSON as written: the first two are strings that
            // number parsers may accept, the last two are finite numbers far beyond any integer
            // type. Each must end as 8.
            QTest::addRow("offset %s", offset)
                << (QByteArray(R"({"name":"戊","time":"1990-05-01 08:30:00","longitude":116.4,"latitude":39.9,"timezone":)")
                    + offset + '}')
                << QByteArray(R"({"name":"戊","sex":"male","time":"1990-05-01 08:30:00","city":"","latitude":39.9,"longitude":116.4,"timezone":8,"pingzhu":"","coordSource":"raw"})");
        }
    }

    void caseDataFromStoredCase()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, opened);
        // Compared as text, which also pins down the order of the keys and whether a number is
        // whole: 8 and 8.0 are written differently.
        QCOMPARE(QByteArray::fromStdString(ArchivesModel::buildCaseData(Json::parse(stored.toStdString())).dump()), opened);
    }

    void cloudFormTable()
    {
        Json eight = storedCase("甲", "t");
        Json west = storedCase("乙", "t");
        // Three repairs in one record: -5.0 is to become the whole number -5, the text "40.7" a
        // number, and the empty astronomyMeta an empty JSON object in text form.
        west["timezone"] = -5.0;
        west["latitude"] = "40.7";
        west["astronomyMeta"] = "";
        // Has keys that the cloud form does not know. Neither _id nor tz_id may appear in the
        // result, while the keys it lacks are filled with defaults.
        Json bare = Json{{"name", "丙"}, {"_id", 3}, {"tz_id", "x"}};
        // The synced mark is gone and 8.0 has become 8; the other values pass as stored.
        QCOMPARE(ArchivesModel::cloudForm(eight).dump(),
                 R"({"name":"甲","sex":"female","time":"t","country":"","city":"上海","district":"","latitude":31.23,"longitude":121.47,"timezone":8,"pingzhu":"批注","astronomyMeta":"{}","astronomySnapshot":"{}","chartDomains":"{}"})");
        QCOMPARE(ArchivesModel::cloudForm(west)["timezone"], Json(-5));
        QCOMPARE(ArchivesModel::cloudForm(west)["latitude"], Json(40.7));
        QCOMPARE(ArchivesModel::cloudForm(west)["astronomyMeta"], Json("{}"));
        QCOMPARE(ArchivesModel::cloudForm(bare).dump(),
                 R"({"name":"丙","sex":"","time":"","country":"","city":"","district":"","latitude":0.0,"longitude":0.0,"timezone":8,"pingzhu":"","astronomyMeta":"{}","astronomySnapshot":"{}","chartDomains":"{}"})");
    }

    void listFilterWaitsForTheLastKey()
    {
        save(std::nullopt, storedCase("Zhang San", "1"));
        save(std::nullopt, storedCase("李四", "2"));
        save(std::nullopt, storedCase("zhangwei", "3"));
        makePanel();
        QCOMPARE(panel->shownCases().size(), std::size_t(3));
        auto *field = panel->findChild<QLineEdit *>(QStringLiteral("ArchivesSearch"));
        // The first keys start the delay of 200 ms after which the filter is applied.
        QTest::keyClicks(field, QStringLiteral("zh"));
        QVERIFY(panel->searchTimer()->isActive());
        QCOMPARE(panel->searchTimer()->interval(), 200);
        // More keys arrive within the delay and make the text "zhANG". The list still has three
        // cases at this point, so typing alone must not filter it.
        QTest::keyClicks(field, QStringLiteral("ANG"));
        QCOMPARE(panel->shownCases().size(), std::size_t(3)); // not yet
        QTRY_VERIFY(!panel->searchTimer()->isActive());
        // The match ignores case: "zhANG" finds both "Zhang San" and "zhangwei", and 李四 drops out.
        QCOMPARE(namesOf(panel->shownCases()), (QStringList{"Zhang San", "zhangwei"}));

        auto *clear = panel->findChild<QToolButton *>(QStringLiteral("ArchivesSearchClear"));
        QVERIFY(clear->isVisible());
        // Clearing takes effect at once. The full list is expected right after the click, without
        // waiting for the timer.
        clear->click();
        QCOMPARE(panel->shownCases().size(), std::size_t(3));
    }

    void cardsOpenAndShowDetail()
    {
        // The name looks like markup and must appear letter for letter, on the card and in the
        // detail. The time has no seconds, which shows whether opening a case normalises it.
        Json imported = storedCase("<b>王五</b>", "1990-05-01 08:30");
        imported["latitude"] = "31.2";
        save(std::nullopt, imported);
        makePanel();
        auto *name = panel->findChild<QPushButton *>(QStringLiteral("CaseName"));
        QCOMPARE(name->text(), QStringLiteral("<b>王五</b>"));
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("CaseBadge"))->text(), QStringLiteral("本地"));
        name->click();
        QCOMPARE(s->opened.size(), 1);
        // The opened case is not the stored record: the seconds were added, as buildCaseData does.
        QCOMPARE(s->opened[0]["time"], Json("1990-05-01 08:30:00"));

        panel->findChild<QPushButton *>(QStringLiteral("CaseDetails"))->click();
        QVERIFY(panel->detailCase());
        QStringList labels;
        for (QLabel *label : panel->findChild<QWidget *>(QStringLiteral("ArchivesDetail"))->findChildren<QLabel *>()) {
            // Stored text may hold tags, and a label left on automatic format would render them.
            // So each label of the detail is required to be plain, not just the one with the name.
            QCOMPARE(label->textFormat(), Qt::PlainText);
            labels.append(label->text());
        }
        // The text coordinate is no number: no 纬度 row; 经度 is shown with four decimals.
        QVERIFY(!labels.contains(QStringLiteral("纬度")));
        QVERIFY(labels.contains(QStringLiteral("121.4700")));
        QVERIFY(labels.contains(QStringLiteral("UTC+8.0")));
        QVERIFY(labels.contains(QStringLiteral("批注")));
        buttonLabelled(panel.get(), QStringLiteral("返回"))->click();
        QVERIFY(!panel->detailCase());
    }

    void deleteAsksFirst()
    {
        save(std::nullopt, storedCase("甲", "1"));
        save(std::nullopt, storedCase("乙", "2"));
        makePanel();
        auto *remove = panel->findChild<QToolButton *>(QStringLiteral("CaseDelete"));
        remove->click();
        // Only the start of the question is compared; the case's name follows it.
        QVERIFY(dialogText().contains(QStringLiteral("确定删除「")));
        QVERIFY(answerDialog(QStringLiteral("取消")));
        // Lets pending events run before the count, so a deletion started despite 取消 has a chance
        // to show.
        QTest::qWait(0);
        QCOMPARE(stored(std::nullopt).size(), std::size_t(2));
        // Found again instead of reusing the earlier pointer, which would dangle if the list had
        // rebuilt its cards meanwhile.
        panel->findChild<QToolButton *>(QStringLiteral("CaseDelete"))->click();
        QVERIFY(answerDialog(QStringLiteral("删除")));
        // The deletion finishes after the click has returned, hence the wait for the list to
        // shrink to one.
        QTRY_COMPARE(panel->allCases().size(), std::size_t(1));
    }

    void uploadMarksOnlyTheCasesSent()
    {
        s->signIn(7);
        save(7, storedCase("甲", "1"));
        save(7, storedCase("乙", "2"));
        makePanel();
        // While the upload is on its way the workspace saves a further case.
        s->backend.on("POST", "/api/v1/archives/upload", [this](const StandInBackend::RecordedRequest &) {
            // Runs when the request arrives, so 丙 is stored after the cases to send were gathered
            // but before they are marked. Marking whatever is in the store at the end would
            // wrongly include it.
            save(7, storedCase("丙", "3"));
            return Reply::json({{"message", "已上传 2 条"}});
        });
        QToolButton *upload = nullptr;
        for (QToolButton *button : panel->findChildren<QToolButton *>())
            if (button->text() == QStringLiteral("上传云端"))
                upload = button;
        upload->click();
        QVERIFY(answerDialog(QStringLiteral("确定")));
        QTRY_COMPARE(snackText(panel.get()), QStringLiteral("已上传 2 条"));

        const StandInBackend::RecordedRequest request = s->backend.requestsTo("POST", "/api/v1/archives/upload").first();
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-7"));
        const Json sent = request.json();
        QCOMPARE(sent["cases"].size(), std::size_t(2));
        // The request carries the cloud form: a whole offset, and without _id and synced, which
        // have a meaning only in the local store.
        QCOMPARE(sent["cases"][0]["timezone"], Json(8));
        QVERIFY(!sent["cases"][0].contains("_id"));
        QVERIFY(!sent["cases"][0].contains("synced"));
        QTRY_COMPARE(panel->allCases().size(), std::size_t(3));
        // 甲 and 乙 were in the request and count as synced. 丙 was not, and must stay local so that
        // a later upload still has to send it.
        for (const ArchiveRecord &record : stored(7))
            QCOMPARE(ArchivesModel::isSynced(record), record["name"] != "丙");
    }

    void failedUploadMarksNothing()
    {
        s->signIn(7);
        save(7, storedCase("甲", "1"));
        makePanel();
        s->backend.on("POST", "/api/v1/archives/upload", Reply::json({{"detail", "云端维护中"}}, 503));
        // Queued beforehand because the await below does not return until the question is
        // answered. The await runs the event loop, and the timer fires in it once the dialog is
        // open.
        QTimer::singleShot(0, [] { answerDialog(QStringLiteral("确定")); });
        TestAwait::await(panel->_uploadToCloud());
        // The backend's "detail" text is passed on to the user behind the panel's own prefix.
        QCOMPARE(snackText(panel.get()), QStringLiteral("上传失败: 云端维护中"));
        QVERIFY(!ArchivesModel::isSynced(stored(7).front()));
    }

    // A cloud case the store lacks is added; a local case is marked synced only when it equals
    // its cloud copy, so one changed here keeps its changes for the next upload.
    void downloadMergesByNameAndTime()
    {
        s->signIn(9);
        // Three local cases for three outcomes: 旧 differs from its cloud copy and is not synced,
        // 已同步 differs but is already marked, 同 equals its cloud copy and merely lacks the mark.
        save(9, storedCase("旧", "1990-01-01 08:00:00", false));
        save(9, storedCase("已同步", "1991-01-01 08:00:00", true));
        save(9, storedCase("同", "1992-01-01 08:00:00", false));
        makePanel();
        s->backend.on("GET", "/api/v1/archives/download",
                      Reply::json({{"cases",
                                    {{{"name", "新"}, {"time", "2000-01-01 00:00:00"}, {"city", "杭州"}, {"createdAt", "2020-01-01T00:00:00"}},
                                     {{"name", "旧"}, {"time", "1990-01-01 08:00:00"}, {"city", "云端城"}},
                                     {{"name", "已同步"}, {"time", "1991-01-01 08:00:00"}, {"city", "别处"}},
                                     ArchivesModel::cloudForm(storedCase("同", "1992-01-01 08:00:00"))}}}));
        TestAwait::await(panel->_downloadFromCloud());
        // Of the four cloud cases 新 is added and 同 gets its mark. 旧 is left alone because its city
        // differs, and 已同步 had its mark before, so neither is counted.
        QCOMPARE(snackText(panel.get()), QStringLiteral("已下载 1 条新案例，同步 1 条已有（共 4 条云端）"));
        const std::vector<ArchiveRecord> after = stored(9);
        QCOMPARE(after.size(), std::size_t(4));
        for (const ArchiveRecord &record : after) {
            QCOMPARE(ArchivesModel::isSynced(record), record["name"] != "旧");
            // The added case keeps the creation time given by the cloud. The others keep the city
            // 上海, so neither 云端城 nor 别处 has overwritten a local value.
            if (record["name"] == "新")
                QCOMPARE(record["createdAt"], Json("2020-01-01T00:00:00"));
            else
                QCOMPARE(record["city"], Json("上海"));
        }
        // The same answer again changes nothing: 新 and 同 are now stored and marked, and 旧 still
        // differs. Both counts are therefore 0 while the total stays 4.
        TestAwait::await(panel->_downloadFromCloud());
        QCOMPARE(snackText(panel.get()), QStringLiteral("已下载 0 条新案例，同步 0 条已有（共 4 条云端）"));

        // An empty list has a message of its own instead of a count of zeros.
        s->backend.on("GET", "/api/v1/archives/download", Reply::json({{"cases", Json::array()}}));
        TestAwait::await(panel->_downloadFromCloud());
        QCOMPARE(snackText(panel.get()), QStringLiteral("云端无案例"));
    }

    void clearCloudMarksEverythingLocal()
    {
        s->signIn(9);
        save(9, storedCase("甲", "1", true));
        makePanel();
        s->backend.on("DELETE", "/api/v1/archives/cloud", Reply::json(Json::object()));
        QTimer::singleShot(0, [] { answerDialog(QStringLiteral("确定")); });
        TestAwait::await(panel->_clearCloud());
        QCOMPARE(snackText(panel.get()), QStringLiteral("云端已清空"));
        // The case itself stays in the store; losing the cloud copy just takes its synced mark.
        QVERIFY(!ArchivesModel::isSynced(stored(9).front()));
        QStringList badges;
        // The card must follow the store. Badges that are hidden inside the panel are left out, so
        // exactly one reading 本地 may remain.
        for (QLabel *badge : panel->findChildren<QLabel *>(QStringLiteral("CaseBadge")))
            if (badge->isVisibleTo(panel.get()))
                badges.append(badge->text());
        QCOMPARE(badges, QStringList{"本地"});
    }

    void cloudActionsNeedASession()
    {
        makePanel();
        // Each action asks for a sign-in, is refused and ends. That makes two sign-in requests,
        // with no question opened and nothing sent.
        TestAwait::await(panel->_uploadToCloud());
        TestAwait::await(panel->_downloadFromCloud());
        QCOMPARE(s->signInRequests, 2);
        QVERIFY(s->backend.requests().isEmpty());
        QVERIFY(!openDialog());
    }

    // A session whose profile could not be loaded has no user id: the panel shows no store as
    // the user's, offers no cloud action, and 重试 loads the profile and with it the user's list.
    void signedInWithoutAProfile()
    {
        save(5, storedCase("五号", "1"));
        save(std::nullopt, storedCase("离线", "1")); // made after user 5 last used the store
        // The token is accepted but the profile request fails, which leaves a session with a token
        // and no user id. The check below makes sure that the test really starts from this state.
        s->backend.on("GET", "/api/v1/user/profile", Reply::json({{"detail", "维护中"}}, 503));
        TestAwait::await(s->auth.applyNewToken(QStringLiteral("tok-5")));
        TestAwait::await(s->auth.refreshProfile());
        QVERIFY(s->auth.token() && !s->auth.profile());
        makePanel();
        QVERIFY(panel->allCases().empty());
        QVERIFY(panel->findChild<QWidget *>(QStringLiteral("ArchivesAccountMissing")));
        QToolButton *upload = toolButton(QStringLiteral("上传云端"));
        QVERIFY(!upload->isEnabled());

        // Even asked directly, and with its question answered, nothing reaches the cloud.
        QTimer::singleShot(0, [] {
            if (openDialog())
                answerDialog(QStringLiteral("确定"));
        });
        TestAwait::await(panel->_uploadToCloud());
        TestAwait::await(panel->_downloadFromCloud());
        QVERIFY(s->backend.requestsTo("POST", "/api/v1/archives/upload").isEmpty());
        QVERIFY(s->backend.requestsTo("GET", "/api/v1/archives/download").isEmpty());
        QCOMPARE(namesOf(stored(std::nullopt)), QStringList{"离线"});

        // First retry with the backend still failing: the user is told so and the list stays
        // empty, rather than falling back to the signed-out cases.
        QTest::mouseClick(buttonLabelled(panel.get(), QStringLiteral("重试")), Qt::LeftButton);
        QTRY_COMPARE(snackText(panel.get()), QStringLiteral("账户信息仍未能加载，请稍后重试"));
        QVERIFY(panel->allCases().empty());

        s->backend.on("GET", "/api/v1/user/profile", Reply::json({{"id", 5}, {"nickname", "五"}}));
        // Looked up again after the failed retry, and checked, since the button must still be
        // offered.
        QPushButton *retry = buttonLabelled(panel.get(), QStringLiteral("重试"));
        QVERIFY(retry);
        QTest::mouseClick(retry, Qt::LeftButton);
        // The user's list holds 五号 and also 离线, which was made signed out after this user's last
        // use of the store.
        QTRY_COMPARE(namesOf(panel->allCases()).size(), 2);
        QVERIFY(namesOf(panel->allCases()).contains("五号"));
        // The pointer dates from before the retries, so the same button must have been enabled in
        // place.
        QVERIFY(upload->isEnabled());
    }

    // The account changes while a cloud action waits for its answer: the answer is filed in
    // no store, the cases of whoever is signed in now stay as they were, and the panel says why.
    void accountChangeStopsTheCloudAction_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("nextUserSignsIn");
        QTest::addColumn<QString>("message");
        QTest::newRow("download, another user") << "下载本地" << true << "账户已变更，下载已停止";
        QTest::newRow("download, signed out") << "下载本地" << false << "账户已变更，下载已停止";
        QTest::newRow("upload, another user") << "上传云端" << true << "账户已变更，上传已停止";
    }

    void accountChangeStopsTheCloudAction()
    {
        QFETCH(QString, action);
        QFETCH(bool, nextUserSignsIn);
        QFETCH(QString, message);
        s->signIn(7);
        save(7, storedCase("甲", "1"));
        save(8, storedCase("乙", "2"));
        makePanel();
        bool released = false;
        // The backend keeps an answer back until this gives true, which leaves time to change the
        // account between request and answer.
        const std::function<bool()> held = [&released] { return released; };
        s->backend.on("GET", "/api/v1/archives/download",
                      Reply::json({{"cases", {ArchivesModel::cloudForm(storedCase("丙", "3"))}}}).withHeldUntil(held));
        s->backend.on("POST", "/api/v1/archives/upload", Reply::json({{"message", "已上传"}}).withHeldUntil(held));

        QTest::mouseClick(toolButton(action), Qt::LeftButton);
        // The upload asks before it sends; the download sends straight away.
        if (action == QStringLiteral("上传云端"))
            QVERIFY(answerDialog(QStringLiteral("确定")));
        // The request must be on its way before the account changes. An earlier change would meet
        // the action at its question, which the next test covers.
        QVERIFY(s->backend.waitForRequests(1));
        if (nextUserSignsIn)
            s->signIn(8);
        else
            TestAwait::await(s->auth.logout());
        released = true;
        // The held answer goes out when the next request arrives.
        TestAwait::await(s->authService.getProfile(QStringLiteral("tok-8")));
        QTRY_COMPARE(snackText(panel.get()), message);

        // User 8's case is neither joined by 丙 nor marked as synced. The signed-out store stays
        // empty, and 丙 is not filed for user 7 either, although the download was that user's.
        const std::vector<ArchiveRecord> other = stored(8);
        QCOMPARE(namesOf(other), QStringList{"乙"});
        QVERIFY(!ArchivesModel::isSynced(other.front()));
        QVERIFY(stored(std::nullopt).empty());
        QCOMPARE(namesOf(stored(7)), QStringList{"甲"});
    }

    // The account changes while 将覆盖云端全部数据 is open: the answer was given for the user
    // who was asked, so nothing is sent.
    void accountChangeDuringTheQuestionSendsNothing()
    {
        s->signIn(7);
        save(7, storedCase("甲", "1"));
        save(8, storedCase("乙", "2"));
        makePanel();
        s->backend.on("POST", "/api/v1/archives/upload", Reply::json({{"message", "已上传"}}));
        QTest::mouseClick(toolButton(QStringLiteral("上传云端")), Qt::LeftButton);
        // The question has to be open, and so asked of user 7, before user 8 signs in.
        QTRY_VERIFY(openDialog());
        s->signIn(8);
        QVERIFY(answerDialog(QStringLiteral("确定")));
        // The message says cancelled, where a change after sending says stopped: here no request
        // ever left.
        QTRY_COMPARE(snackText(panel.get()), QStringLiteral("账户已变更，上传云端已取消"));
        QVERIFY(s->backend.requestsTo("POST", "/api/v1/archives/upload").isEmpty());
        QVERIFY(!ArchivesModel::isSynced(stored(8).front()));
    }

    void exportWritesTheFileChosen()
    {
        makePanel();
        // An empty list ends the export with a message and no file path has been prepared.
        TestAwait::await(panel->_exportCases());
        QCOMPARE(snackText(panel.get()), QStringLiteral("无案例可导出"));

        // Saved after the panel was built, so the export has to include a case that came later.
        save(std::nullopt, storedCase("甲", "1990-01-01 08:00:00"));
        const QString path = s->platform.directories->temporaryDir() + QStringLiteral("/out.csv");
        s->platform.filePicker->nextSavePath = path;
        TestAwait::await(panel->_exportCases());
        QCOMPARE(snackText(panel.get()), QStringLiteral("导出成功"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file must be byte for byte what exportCsv makes of the store.
        QCOMPARE(file.readAll(), CaseExchange::exportCsv(stored(std::nullopt)));
        QCOMPARE(s->platform.filePicker->askedExtensions.last(), QStringList{"csv"});
    }

    // Names like these in a folder the user chose are the user's own files, however old.
    void exportLeavesTheFilesBesideTheTarget()
    {
        save(std::nullopt, storedCase("甲", "1990-01-01 08:00:00"));
        makePanel();
        const QString folder = s->platform.directories->temporaryDir() + QStringLiteral("/我的资料");
        QVERIFY(QDir().mkpath(folder));
        // Shaped like the backups and temporary files that a careful writer might leave next to
        // its target, and so easily taken for leftovers.
        const QStringList neighbours{"星案.csv.backup", "星案.csv.202405", "星案.csv.bak", "星案.csv.AbC123"};
        for (const QString &name : neighbours) {
            QFile file(folder + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(name.toUtf8());
            // Flushed before the time is set. A write left in the buffer would reach the disk
            // later and make the file look new again.
            file.flush();
            // Thirty days old, so that a cleanup going by age would also pick them.
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-30), QFileDevice::FileModificationTime));
        }
        s->platform.filePicker->nextSavePath = folder + QStringLiteral("/星案.csv");
        TestAwait::await(panel->_exportCases());
        QCOMPARE(snackText(panel.get()), QStringLiteral("导出成功"));

        QStringList expected = neighbours;
        expected.append(QStringLiteral("星案.csv"));
        expected.sort();
        // Hidden files are listed too, which reveals a temporary file that the export left behind.
        QStringList found = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        found.sort();
        QCOMPARE(found, expected);
        for (const QString &name : neighbours) {
            QFile file(folder + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Each file holds its own name, so one that was overwritten or swapped shows here even
            // though the list of names is right.
            QCOMPARE(file.readAll(), name.toUtf8());
        }
    }

    void importRoundTripAndDuplicates()
    {
        save(std::nullopt, storedCase("甲", "1990-01-01 08:00:00"));
        // Stored without seconds, so the round trip also covers a time that is not in the full
        // form.
        save(std::nullopt, storedCase("乙", "1990-01-01 09:00"));
        const QByteArray exported = CaseExchange::exportCsv(stored(std::nullopt));
        makePanel();

        // Into the store that holds them: nothing new.
        s->platform.filePicker->nextOpen = FilePicker::PickedFile{QStringLiteral("cases.CSV"), exported};
        // Both rows match stored cases. The upper-case extension of "cases.CSV" must not keep the
        // file from being read as CSV.
        TestAwait::await(panel->_importCases());
        QCOMPARE(snackText(panel.get()), QStringLiteral("已跳过 2 条重复案例，无新案例导入"));
        QCOMPARE(s->platform.filePicker->askedExtensions.last(), (QStringList{"csv", "xlsx"}));

        // With the store emptied, the same bytes hold two new cases.
        TestAwait::await(panel->service().deleteAll());
        s->platform.filePicker->nextOpen = FilePicker::PickedFile{QStringLiteral("cases.csv"), exported};
        TestAwait::await(panel->_importCases());
        QCOMPARE(snackText(panel.get()), QStringLiteral("已导入 2 条案例"));
        QCOMPARE(panel->allCases().size(), std::size_t(2));
        const Json first = panel->allCases().front();
        QCOMPARE(first["pingzhu"], Json("批注"));
        QCOMPARE(first["timezone"], Json(8));
        // CSV carries text, and the coordinate stays the text "31.23", whereas the offset is
        // turned into a whole number. Readers such as buildCaseData accept both forms of a
        // coordinate.
        QCOMPARE(first["latitude"], Json("31.23"));
        QCOMPARE(first["schema"], Json("vudezid-archive-v1"));
        // An imported case starts as local, whatever the state of the case it was exported from.
        QCOMPARE(first["synced"], Json(false));
    }

    // The store holds 甲, 乙 and 丙; the file's rows are named by the column of names, "" for a
    // row without a name and "-" for a blank row.
    void importSaysWhatItSkipped_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("message");
        // 甲, 乙 and 丙 are the 3 duplicates, the two empty names the 2 unnamed, and 丁, 戊, 己, 庚 and 辛
        // the 5 new cases.
        QTest::newRow("duplicates and unnamed")
            << QStringList{"甲", "丁", "", "乙", "戊", "己", "丙", "", "庚", "辛"}
            << "已导入 5 条案例，跳过 3 条重复、2 条无姓名";
        // The blank row counts neither as imported nor as skipped: 丁 and 戊 are new and just the
        // one empty name is reported.
        QTest::newRow("unnamed only") << QStringList{"丁", "", "-", "戊"} << "已导入 2 条案例，跳过 1 条无姓名";
        QTest::newRow("duplicates only") << QStringList{"甲", "丁"} << "已导入 1 条案例，跳过 1 条重复";
        QTest::newRow("nothing new") << QStringList{"甲", "", "乙"} << "已跳过 2 条重复、1 条无姓名，无新案例导入";
    }

    void importSaysWhatItSkipped()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, message);
        // Stored with the same time as the rows below, so the name alone decides whether a row is
        // a duplicate.
        for (const char *name : {"甲", "乙", "丙"})
            save(std::nullopt, storedCase(name, "1990-01-01 08:00:00"));
        QList<QStringList> rows{{"name", "time", "city"}};
        // A row without a name still has a time and a city. That sets it apart from a blank row,
        // in which each cell is empty.
        for (const QString &name : names)
            rows.append(name == u"-" ? QStringList{"", "", ""}
                                     : QStringList{name, "1990-01-01 08:00:00", "上海"});
        makePanel();
        s->platform.filePicker->nextOpen = FilePicker::PickedFile{QStringLiteral("cases.csv"), CaseCsv::write(rows)};
        TestAwait::await(panel->_importCases());
        QCOMPARE(snackText(panel.get()), message);
    }

    // A spreadsheet that saves the exported file again writes its times its own way; the birth
    // is still the stored one. A time that reads as no birth is matched by its text.
    void importKnowsTheSameBirthSpeltAnotherWay_data()
    {
        QTest::addColumn<QString>("storedTime");
        QTest::addColumn<QString>("importedTime");
        QTest::addColumn<bool>("duplicate");
        QTest::newRow("slashes, single digits") << "1990-05-03 08:05:00" << "1990/5/3 8:05" << true;
        QTest::newRow("ISO with a T") << "1990-05-03 08:05:00" << "1990-05-03T08:05:00" << true;
        QTest::newRow("no seconds") << "1990-05-03 08:05:00" << "1990-05-03 08:05" << true;
        // Day 32996 of a spreadsheet is 1990-05-03, and 0.3368 of a day is 29099.52 seconds, or
        // 08:04:59.52. It equals 08:05:00 only when rounded to the nearest second; cutting off the
        // fraction would miss the match.
        QTest::newRow("spreadsheet day number") << "1990-05-03 08:05:00" << "32996.3368" << true;
        QTest::newRow("stored respelt, imported as written") << "1990/5/3 8:05" << "1990-05-03 08:05:00" << true;
        QTest::newRow("next minute") << "1990-05-03 08:05:00" << "1990/5/3 8:06" << false;
        QTest::newRow("next day") << "1990-05-03 08:05:00" << "1990-05-04T08:05" << false;
        QTest::newRow("unreadable, same text") << "五月初三辰时" << "五月初三辰时" << true;
        // The two texts differ by one space. Without a readable time there is nothing else to
        // compare, so they are different births.
        QTest::newRow("unreadable, other text") << "五月初三辰时" << "五月初三 辰时" << false;
    }

    void importKnowsTheSameBirthSpeltAnotherWay()
    {
        QFETCH(QString, storedTime);
        QFETCH(QString, importedTime);
        QFETCH(bool, duplicate);
        save(std::nullopt, storedCase("甲", storedTime.toUtf8().constData()));
        // Written by the exporter itself, so the time is the one thing in which the row differs
        // from the stored case.
        const QByteArray respelt = CaseExchange::exportCsv({storedCase("甲", importedTime.toUtf8().constData())});
        makePanel();

        s->platform.filePicker->nextOpen = FilePicker::PickedFile{QStringLiteral("cases.csv"), respelt};
        TestAwait::await(panel->_importCases());
        QTRY_VERIFY(!snackText(panel.get()).isEmpty());
        std::vector<ArchiveRecord> all = stored(std::nullopt);
        // Ids grow in the order of saving, so the stored case comes first and an imported one
        // second, in whatever order getAll returns them.
        std::sort(all.begin(), all.end(), [](const Json &a, const Json &b) { return a["_id"] < b["_id"]; });
        QStringList times;
        for (const ArchiveRecord &record : all)
            times.append(JsonText::textOf(record["time"]));
        // An imported case keeps its time as the file wrote it.
        QCOMPARE(times, duplicate ? QStringList{storedTime} : QStringList({storedTime, importedTime}));
    }

    void longImportsReportProgressAndKeepFileOrder()
    {
        QList<QStringList> rows{{"name", "time", "timezone"}};
        for (int i = 0; i < 1200; ++i)
            rows.append({QStringLiteral("案例%1").arg(i), QStringLiteral("2000-01-01 00:00:%1").arg(i), "8"});
        // Row 1201 repeats the first row. Duplicates are looked for in the store as it was, not
        // among the rows of the file, so both are imported.
        rows.append({"案例0", "2000-01-01 00:00:0", "8"}); // the same case twice in one file: both new
        auto service = std::make_shared<ArchiveService>();
        QList<QPair<int, int>> heard;
        std::function<void(int, int)> progress = [&heard](int done, int total) { heard.append({done, total}); };
        const CaseExchange::ImportOutcome outcome = TestAwait::await(
            CaseExchange::importFile(service, QStringLiteral("many.csv"), CaseCsv::write(rows), std::move(progress)));
        QCOMPARE(outcome.imported, 1201);
        // Progress is reported after each full 500 cases. The last 201 bring no report, so a
        // listener must not wait for one with done equal to total.
        QCOMPARE(heard, (QList<QPair<int, int>>{{500, 1201}, {1000, 1201}}));
        ArchiveService reader;
        std::vector<ArchiveRecord> all = TestAwait::await(reader.getAll());
        QCOMPARE(all.size(), std::size_t(1201));
        // With the ids in order, index 1 is the second row of the file and index 1200 the repeated
        // last one. That shows the saves kept the order of the file.
        std::sort(all.begin(), all.end(), [](const Json &a, const Json &b) { return a["_id"] < b["_id"]; });
        QCOMPARE(all[1]["name"], Json("案例1"));
        QCOMPARE(all[1]["synced"], Json(false));
        // The file has no creation time, so the import has to supply one.
        QVERIFY(all[1]["createdAt"].is_string());
        QCOMPARE(all[1200]["name"], Json("案例0"));
    }

    void importFromAWorkbook()
    {
        makePanel();
        s->platform.filePicker->nextOpen = FilePicker::PickedFile{QStringLiteral("案例.xlsx"), fixture("cases_import.xlsx")};
        TestAwait::await(panel->_importCases());
        // Its fifth row holds a sex and a longitude but no name.
        QCOMPARE(snackText(panel.get()), QStringLiteral("已导入 3 条案例，跳过 1 条无姓名"));
        s->platform.filePicker->nextOpen = FilePicker::PickedFile{QStringLiteral("案例.xlsx"), fixture("cases_import.xlsx")};
        TestAwait::await(panel->_importCases());
        // The second import finds its three cases in the store. The unnamed row is reported again,
        // as it was never saved.
        QCOMPARE(snackText(panel.get()), QStringLiteral("已跳过 3 条重复、1 条无姓名，无新案例导入"));
    }

    void unreadableFilesSaveNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // The bytes FF and FE occur in no valid UTF-8 text.
        QTest::newRow("not UTF-8") << "a.csv" << QByteArray("name\n\xFF\xFE\n") << "导入失败: 文件不是 UTF-8 编码的 CSV 文本";
        // The extension picks the reader, and the reader checks the content: plain text is no
        // workbook.
        QTest::newRow("text named xlsx") << "a.xlsx" << QByteArray("name\n张三\n") << "导入失败: 文件不是 XLSX 工作簿";
        QTest::newRow("zip bomb") << "a.xlsx" << fixture("sheet_bomb.xlsx")
                                  << "导入失败: XLSX 工作簿中的条目解压后超过 50 MB，已拒绝读取";
        // 78 KB: 10,000 rows, each with one cell in the last column (XFD), the header too.
        QTest::newRow("a cell at XFD in every row") << "a.xlsx" << fixture("far_column_rows.xlsx")
                                                    << "导入失败: XLSX 工作表的单元格超过 200 万个，已拒绝读取";
        // Cases on the second sheet are not looked for; the first sheet alone decides.
        QTest::newRow("first sheet holds only a header") << "a.xlsx" << fixture("cases_on_second_sheet.xlsx")
                                                         << "未识别到有效数据";
        // The columns are known by their English names. Without "name" no row can be a case,
        // although the file is otherwise well formed.
        QTest::newRow("no name column") << "a.csv" << QByteArray("姓名,time\r\n张三,1\r\n") << "未识别到有效数据";
    }

    void unreadableFilesSaveNothing()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        makePanel();
        s->platform.filePicker->nextOpen = FilePicker::PickedFile{name, bytes};
        TestAwait::await(panel->_importCases());
        QCOMPARE(snackText(panel.get()), message);
        // A refusal must come before the first save, so that no part of such a file is kept.
        QVERIFY(stored(std::nullopt).empty());
    }

    // Another writer's changes reach the list while it is shown, and a hidden list catches up
    // when it is shown again; the search stays as typed, an open detail follows its case.
    void listFollowsTheStore()
    {
        save(std::nullopt, storedCase("张三", "1"));
        makePanel();
        auto *field = panel->findChild<QLineEdit *>(QStringLiteral("ArchivesSearch"));
        // The character has no key code of its own, so the event carries it as text along with an
        // unknown key.
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QStringLiteral("张"), Qt::NoModifier);
        QTRY_VERIFY(!panel->searchTimer()->isActive());
        const auto shownNames = [this] {
            QStringList names;
            // Visibility is judged relative to the panel, which leaves out cards the filter has
            // hidden.
            for (QPushButton *name : panel->findChildren<QPushButton *>(QStringLiteral("CaseName")))
                if (name->isVisibleTo(panel.get()))
                    names.append(name->text());
            return names;
        };
        QCOMPARE(shownNames(), QStringList{"张三"});

        save(std::nullopt, storedCase("张四", "2"));
        save(std::nullopt, storedCase("李五", "3"));
        // Both cases arrive while the search is set. 张四 matches 张 and appears, 李五 does not, so a
        // reload has to apply the current search.
        QTRY_COMPARE(shownNames(), (QStringList{"张三", "张四"}));
        QCOMPARE(field->text(), QStringLiteral("张"));

        panel->hide();
        // Saved while the panel is hidden. It has to be in the list after show, with no further
        // change to the store to prompt it.
        save(std::nullopt, storedCase("张六", "4"));
        panel->show();
        QTRY_COMPARE(shownNames(), (QStringList{"张三", "张四", "张六"}));
        QCOMPARE(field->text(), QStringLiteral("张"));

        const auto shownNotes = [this] {
            // Empty when no detail is open, which cannot be mistaken for either note the test
            // expects.
            for (QLabel *notes : panel->findChildren<QLabel *>(QStringLiteral("DetailNotes")))
                if (notes->isVisibleTo(panel.get()))
                    return notes->text();
            return QString();
        };
        QTest::mouseClick(buttonLabelled(panel.get(), QStringLiteral("详情")), Qt::LeftButton);
        QCOMPARE(shownNotes(), QStringLiteral("批注"));
        ArchiveService other;
        // Changes the note alone, in the store and by id, through another service. The open detail
        // must pick it up without being opened again.
        TestAwait::await(other.update(panel->detailCase()->at("_id").get<qint64>(), Json{{"pingzhu", "新批注"}}));
        QTRY_COMPARE(shownNotes(), QStringLiteral("新批注"));
    }

    void signingInSwitchesTheStore()
    {
        save(5, storedCase("五号", "1"));
        save(std::nullopt, storedCase("离线", "1")); // made after user 5 last used the store
        makePanel();
        QCOMPARE(namesOf(panel->allCases()), QStringList{"离线"});
        s->signIn(5);
        // Two cases again: the user's own, and the one made signed out since this user last used
        // the store. The panel switches by itself when the session changes.
        QTRY_COMPARE(namesOf(panel->allCases()).size(), 2);
        QVERIFY(namesOf(panel->allCases()).contains("五号"));
    }
};

QIONGSHU_TEST(PanelArchivesTest);
#include "panel_archives_test.moc"
