/*
 * Plays two roles in one executable: with an environment variable set it is a child that runs one
 * writer, otherwise it is the test that starts such children. For a row of the writer table, one
 * child prepares a folder, a second runs the write to its end in a copy and reports how many
 * changes it made, and further children are killed at chosen points, each in a fresh copy. The
 * parent reads the folders back as Json and compares them with the states before and after the
 * whole write. The preparation must come first, because the other runs start from copies of it.
 */
#include "crash_points.h"

#include "account/auth_provider.h"
#include "backend/api_service.h"
#include "backend/auth_service.h"
#include "cases/archive_service.h"
#include "cases/local_db.h"
#include "cases/panel_archives.h"
#include "panels/notes_export.h"
#include "panels/notes_filing.h"
#include "panels/panel_piduan.h"
#include "plugins/desktop_preferences.h"
#include "utils/platform.h"
#include "workspace/app_settings.h"

#include "support/await_task.h"
#include "support/fake_platform.h"
#include "support/stand_in_backend.h"
#include "support/test_suite.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

// Every writer of the application is run in a child process that kills itself at one step of
// its file changes (see CrashPoints); the files it leaves must hold what they held before the
// write or what the whole write gives, never a part of it, and a database must still open.

namespace {

// Holds mode, writer name, kill point and folder, joined by semicolons, so none of the four may
// contain a semicolon.
constexpr const char *childVariable = "QIONGSHU_WRITER_KILL_CHILD";
constexpr qint64 userId = 7;
// Kill points tried per writer, besides the first and the last ones.
constexpr int sampledPoints = 14;

// The watched paths must agree with DirectoriesAt: "documents" and "Documents" are two different
// folders there. The endings matter as well, since state() picks its way of reading a file by
// ".db" or ".ini".
const QString databaseFile = QStringLiteral("documents/vudezid_archives.db");
const QString settingsFile = QStringLiteral("settings.ini");
const QString htmlExportFile = QStringLiteral("Documents/琼枢手记/批断记录_张三.html");
const QString csvExportFile = QStringLiteral("exports/星案.csv");

// What a child is given: its folder, and the point at which a write step starts counting.
struct Child
{
    // With the default point of -1 the changes are counted but no kill happens; the count run
    // relies on this.
    QString dir;
    long point = -1;
    void startWriting() const { CrashPoints::arm(point); }
    QString path(const QString &relative) const { return dir + QLatin1Char('/') + relative; }
};

using Acceptable = std::function<QString(const Json &found, const Json &before, const Json &after)>;

// One row of the table. The two steps run in different processes, so nothing but the files in the
// child's folder passes from prepare to write.
struct Writer
{
    const char *name;
    QStringList watched; // files whose content is checked, relative to the child's folder
    std::function<void(const Child &)> prepare;
    std::function<void(const Child &)> write; // calls startWriting() right before the write
    // Asked only when the found state is neither the old nor the new one. An empty answer accepts
    // the state, any other text is the reason for refusing it; a row without this function accepts
    // no state between.
    Acceptable acceptable = {};
};

// The child's stand-in plug-ins: the file dialogs "choose" what a writer sets here.
FakePlatform *childPlatform = nullptr;

// Puts the application's folders under the child's own folder, where the parent looks for the
// watched files.
class DirectoriesAt : public AppDirectories
{
public:
    explicit DirectoriesAt(QString root) : m_root(std::move(root)) {}
    QString documentsDir() const override { return m_root + QStringLiteral("/documents"); }
    QString userDocumentsDir() const override { return m_root + QStringLiteral("/Documents"); }
    QString temporaryDir() const override { return m_root + QStringLiteral("/tmp"); }

private:
    QString m_root;
};

void say(const std::string &line)
{
    const std::string text = line + '\n';
    // The raw call leaves nothing in a stdio buffer, which std::_Exit() need not flush. It also
    // passes the replaced write() uncounted, because that one counts only descriptors above 2.
    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, text.data(), text.size());
}

// Notes long enough that one record spans several pages of the file.
std::string longNotes(int seed, int length)
{
    static const char *const stems[] = {"甲", "乙", "丙", "丁", "戊", "己", "庚", "辛", "壬", "癸", ",", "\n"};
    std::string text;
    // A fixed seed gives the same text in each process, so the count run and the killed runs write
    // equal bytes. Ten of the twelve pieces take three bytes in UTF-8, so a length of 1500 comes
    // to about 4000 bytes.
    QRandomGenerator random(quint32(seed + 1));
    for (int i = 0; i < length; ++i)
        text += stems[random.bounded(12)];
    return text;
}

Json caseOf(int index, bool synced = false)
{
    // The record depends on the arguments alone, so two stores given the same index hold the same
    // case. The remainder keeps the day between 1 and 28: index 1 gives day 2, index 40 gives day
    // 13.
    return Json{{"name", "案" + std::to_string(index)},
                {"sex", "female"},
                {"time", "1990-01-" + std::string(index < 9 ? "0" : "") + std::to_string(index % 28 + 1)
                             + " 08:00:00"},
                {"city", "上海"},
                {"latitude", 31.23},
                {"longitude", 121.47},
                {"timezone", 8.0},
                {"pingzhu", longNotes(index, 1500)},
                {"synced", synced}};
}

// A chart as the backend sends it, with the birth data the notes panel files the notes under.
Json notesChart()
{
    return Json::parse(R"({
      "basic_info": {"name": "张三", "gender": "female", "solar_date": "1990-06-15",
                     "solar_time": "08:30", "location": "北京", "latitude": "39.9",
                     "longitude": "116.4", "timezone": 8},
      "bazi": {"nian": {"gan": "庚", "zhi": "午"}, "yue": {"gan": "壬", "zhi": "午"},
               "ri": {"gan": "甲", "zhi": "子"}, "shi": {"gan": "戊", "zhi": "辰"}}
    })");
}

// Saves the indexes from `from` up to but not including `to`: 1 and 7 give six cases. Each save is
// awaited before the next begins, which keeps their order fixed. Without a user the cases go to
// the signed-out store.
void saveCases(std::optional<qint64> user, int from, int to, bool synced = false)
{
    ArchiveService service;
    service.setUserId(user);
    for (int i = from; i < to; ++i)
        TestAwait::await(service.save(caseOf(i, synced)));
}

// An open archive service whose store is ready, so that only the write is counted.
std::unique_ptr<ArchiveService> readyService(std::optional<qint64> user)
{
    auto service = std::make_unique<ArchiveService>();
    service->setUserId(user);
    // Reading once opens the store and finishes whatever the first access does, so none of it is
    // counted as part of the write.
    TestAwait::await(service->getAll());
    return service;
}

// A write through the signed-in user's archive service, once its store is open.
std::function<void(const Child &)> onUserStore(std::function<void(ArchiveService &)> step)
{
    // The step is captured by value because the returned function lives on in the static table,
    // long after this call has ended.
    return [step](const Child &child) {
        const auto service = readyService(userId);
        child.startWriting();
        step(*service);
    };
}

QByteArray importCsv(int rows)
{
    // The fields are not quoted, so the commas and line breaks of the notes become spaces;
    // otherwise a row would split into more columns or lines than the header names.
    QByteArray csv = "name,sex,time,city,longitude,timezone,pingzhu\r\n";
    for (int i = 0; i < rows; ++i)
        csv += "导入" + QByteArray::number(i) + ",male,1980-02-03 04:05:06,杭州,120.1,8,"
               + QByteArray::fromStdString(longNotes(i, 60)).replace('\n', ' ').replace(',', ' ') + "\r\n";
    return csv;
}

QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(QIONGSHU_FIXTURES_DIR "/") + name);
    // qFatal() ends the child abnormally, and the parent then shows its error output as the reason
    // for the failed run.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// The archives panel, signed out (its cases live in the shared store), as the workspace shows it.
struct ArchivesPanel
{
    // The order of the members matters: the provider is built on the service, and the panel on
    // both the API and the provider, so the panel must be built last and destroyed first. The
    // constructor loads the cases, which keeps that work out of the counted part.
    AuthService authService{QStringLiteral("http://127.0.0.1:9")};
    ApiService api{QStringLiteral("http://127.0.0.1:9")};
    AuthProvider auth{authService};
    PanelArchives panel{api, auth, [](const CaseData &) {}, QStringLiteral("kill"), {}};
    ArchivesPanel() { TestAwait::await(panel._loadCases()); }
};

// A user signed in against the stand-in backend.
struct SignedIn
{
    // Declared first, because the services below take their base address from the running backend.
    StandInBackend backend;
    AuthService service{backend.baseUrl().toString()};
    ApiService api{backend.baseUrl().toString()};
    AuthProvider auth{service};

    SignedIn()
    {
        // Both replies must be in place before the login, which is awaited at the end of this
        // constructor; a panel built in a derived struct thus finds the user signed in.
        backend.on("POST", "/api/v1/auth/login", StandInBackend::Reply::json({{"token", "tok-kill"}}));
        backend.on("GET", "/api/v1/user/profile",
                   StandInBackend::Reply::json({{"id", userId}, {"email", "a@c.com"}, {"nickname", "星友"}}));
        TestAwait::await(auth.loginWithPassword(QStringLiteral("a@c.com"), QStringLiteral("secret1")));
    }
};

// The notes panel of a signed-in user.
struct NotesPanel : SignedIn
{
    // Declared before the panel, which is given its address, so the document outlives the panel.
    QTextDocument notes;
    std::unique_ptr<PanelPiduan> panel;

    explicit NotesPanel(const std::string &text)
    {
        // The text is set before the panel exists, so the panel starts with a filled document and
        // sees no edit.
        notes.setPlainText(QString::fromStdString(text));
        panel = std::make_unique<PanelPiduan>(std::make_shared<const Json>(notesChart()), &notes,
                                              std::function<StarChartWidget *()>(), auth, nullptr);
    }
};

// The archives panel of a signed-in user whose cloud holds two of the local cases and new ones.
struct CloudArchivesPanel : SignedIn
{
    std::unique_ptr<PanelArchives> panel;

    CloudArchivesPanel()
    {
        // Cases 2 and 3 repeat cases that the row's preparation saves locally, and 10 to 13 are
        // new, so one download meets both kinds. The "synced" mark is taken out of the cloud's
        // copies.
        Json cloud = Json::array();
        for (const int index : {2, 3, 10, 11, 12, 13}) {
            Json item = caseOf(index);
            item.erase("synced");
            cloud.push_back(std::move(item));
        }
        // The reply is registered before the panel is made and loaded, so it is there for any
        // request the panel sends.
        backend.on("GET", "/api/v1/archives/download", StandInBackend::Reply::json({{"cases", cloud}}));
        panel = std::make_unique<PanelArchives>(api, auth, [](const CaseData &) {}, QStringLiteral("kill"),
                                                PanelArchives::SignIn());
        TestAwait::await(panel->_loadCases());
    }
};

// The records of the store after `before`'s, taken in the order the import saves them.
QString importedInSlices(const Json &found, const Json &before, const Json &after, std::size_t slice)
{
    // Accepts a store that holds the old cases followed by a number of whole slices, or by all
    // imported cases. With 3 old cases, 1100 imported and a slice of 500, sizes 3, 503, 1003 and
    // 1103 pass, while 700 is refused because 697 is no multiple of 500.
    const QString store = QStringLiteral("archives");
    const Json none = Json::array();
    const Json &old = before[databaseFile.toStdString()].value(store.toStdString(), none);
    const Json &all = after[databaseFile.toStdString()].value(store.toStdString(), none);
    // databaseState() gives a string instead of an object when the database does not open, and
    // value() below would throw on it.
    if (!found.contains(databaseFile.toStdString()) || !found[databaseFile.toStdString()].is_object())
        return QStringLiteral("the database does not open: ") + QString::fromStdString(found.dump());
    const Json &now = found[databaseFile.toStdString()].value(store.toStdString(), none);
    // The sizes are unsigned. Taking the smaller one off keeps the difference at zero when cases
    // were lost, a loss the next condition then refuses by itself.
    const std::size_t added = now.size() - std::min(now.size(), old.size());
    if (now.size() < old.size() || (added % slice != 0 && now.size() != all.size()))
        return QStringLiteral("%1 of %2 cases imported, not a whole slice").arg(added).arg(all.size() - old.size());
    // Compares key and content at the same position, so the right number of cases in another
    // order, or with a damaged one among them, is still refused.
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (now[i] != all[i])
            return QStringLiteral("case %1 differs from the one imported").arg(i);
    }
    return {};
}

// The table is built at the first call, which in a child comes before main(), from the initializer
// of writerChild. A row's name is also its key between the processes, so it must be unique.
const std::vector<Writer> &writers()
{
    static const std::vector<Writer> table = {
        {"case saved", {databaseFile},
         [](const Child &) { saveCases(userId, 1, 7); },
         onUserStore([](ArchiveService &service) { TestAwait::await(service.save(caseOf(40))); })},
        {"case updated", {databaseFile},
         [](const Child &) { saveCases(userId, 1, 7); },
         onUserStore([](ArchiveService &service) {
             // Key 2 exists because the preparation saved six cases into an empty store. The new
             // notes are longer than the old ones, and a second field changes in the same write,
             // so a partly applied update would show.
             TestAwait::await(service.update(2, Json{{"pingzhu", longNotes(99, 4000)}, {"city", "南京"}}));
         })},
        {"case deleted", {databaseFile},
         [](const Child &) { saveCases(userId, 1, 7); },
         onUserStore([](ArchiveService &service) { TestAwait::await(service.delete_(3)); })},
        {"every case deleted", {databaseFile},
         [](const Child &) { saveCases(userId, 1, 7); },
         onUserStore([](ArchiveService &service) { TestAwait::await(service.deleteAll()); })},
        {"update that rewrites the file", {databaseFile},
         [](const Child &) {
             // Case 1 has already been updated five times when the counted write begins, so that
             // write is the sixth update of the same record.
             saveCases(userId, 1, 7);
             ArchiveService service;
             service.setUserId(userId);
             for (int i = 0; i < 5; ++i)
                 TestAwait::await(service.update(1, Json{{"pingzhu", longNotes(i, 200)}}));
         },
         onUserStore([](ArchiveService &service) {
             TestAwait::await(service.update(1, Json{{"pingzhu", longNotes(77, 300)}}));
         })},
        {"uploaded cases marked synced", {databaseFile},
         [](const Child &) { saveCases(userId, 1, 7); },
         onUserStore([](ArchiveService &service) { TestAwait::await(service.markSynced({1, 2, 3, 4, 5, 6})); })},
        {"cases marked local after the cloud was cleared", {databaseFile},
         [](const Child &) { saveCases(userId, 1, 7, true); },
         onUserStore([](ArchiveService &service) { TestAwait::await(service.markAllUnsynced()); })},
        {"signed-out cases moved to the user's store", {databaseFile},
         [](const Child &) {
             // The user's store gets cases 1 and 2, the signed-out store 2 to 5. The signed-out
             // cases are saved last, so that no use of the user's store during the preparation
             // finds them there to move.
             saveCases(userId, 1, 3);
             // Case 2 is in both stores; the user's copy has no notes yet.
             ArchiveService user;
             user.setUserId(userId);
             TestAwait::await(user.update(2, Json{{"pingzhu", ""}}));
             saveCases(std::nullopt, 2, 6);
         },
         [](const Child &child) {
             // Here getAll() is itself the write, since the first access as this user moves the
             // cases. readyService() would not do: it makes that call before the counting starts.
             ArchiveService service;
             service.setUserId(userId);
             child.startWriting();
             TestAwait::await(service.getAll());
         }},
        {"cases downloaded from the cloud", {databaseFile},
         [](const Child &) { saveCases(userId, 1, 5); },
         [](const Child &child) {
             // Signing in and loading the local cases happen in the constructor, so the count
             // covers the download alone.
             CloudArchivesPanel archives;
             child.startWriting();
             TestAwait::await(archives.panel->_downloadFromCloud());
         }},
        {"cases imported from CSV", {databaseFile},
         [](const Child &) { saveCases(std::nullopt, 1, 4); },
         [](const Child &child) {
             FakeFilePicker &picker = *childPlatform->filePicker;
             // Must be set before the import asks for a file. The 1100 rows make two full slices
             // of 500 and a last one of 100, so a kill can land between slices as well as in the
             // shorter end.
             picker.nextOpen = FilePicker::PickedFile{QStringLiteral("cases.csv"), importCsv(1100)};
             ArchivesPanel archives;
             child.startWriting();
             TestAwait::await(archives.panel._importCases());
         },
         [](const Json &found, const Json &before, const Json &after) {
             // States cut between slices are accepted for this row: 500 or 1000 cases imported, or
             // all 1100.
             return importedInSlices(found, before, after, 500);
         }},
        {"cases imported from XLSX", {databaseFile},
         [](const Child &) { saveCases(std::nullopt, 1, 4); },
         [](const Child &child) {
             // Unlike the CSV row, this one has no rule for states between, so the import must be
             // found either whole or not begun.
             FakeFilePicker &picker = *childPlatform->filePicker;
             picker.nextOpen = FilePicker::PickedFile{QStringLiteral("cases.xlsx"),
                                                      fixture(QStringLiteral("cases/cases_import.xlsx"))};
             ArchivesPanel archives;
             child.startWriting();
             TestAwait::await(archives.panel._importCases());
         }},
        {"notes saved over a case's notes", {databaseFile},
         [](const Child &) {
             // The last save files the chart's notes as a case of its own. The write step runs in
             // another process and finds that case through the database file, which is why it
             // builds its panel with the same text again.
             saveCases(userId, 1, 4);
             NotesPanel notes("初断");
             TestAwait::await(notes.panel->_saveRecord());
         },
         [](const Child &child) {
             // The user rewrites the notes the case brought, so no question stands before the write.
             NotesPanel notes("初断");
             // Called while the document still holds the stored text; the new text follows, so the
             // save has a difference to write.
             NotesFiling::markStored(&notes.notes);
             notes.notes.setPlainText(QString::fromStdString(longNotes(5, 5000)));
             child.startWriting();
             TestAwait::await(notes.panel->_saveRecord());
         }},
        {"notes saved as a new case", {databaseFile},
         [](const Child &) { saveCases(userId, 1, 4); },
         [](const Child &child) {
             // The preparation files no notes for this chart, so there is no earlier case of it to
             // overwrite.
             NotesPanel notes(longNotes(6, 5000));
             child.startWriting();
             TestAwait::await(notes.panel->_saveRecord());
         }},
        {"notes exported as a document", {htmlExportFile},
         [](const Child &) {
             // An earlier export is made first, so a kill must leave that whole document in place
             // and not merely a missing file.
             NotesPanel notes("旧批断");
             TestAwait::await(notes.panel->_exportHtml());
         },
         [](const Child &child) {
             // 20000 pieces come to about 53000 bytes of text, large enough for a half-finished
             // write to differ clearly from a whole one.
             NotesPanel notes(longNotes(8, 20000));
             child.startWriting();
             TestAwait::await(notes.panel->_exportHtml());
         }},
        {"cases exported to CSV", {csvExportFile},
         [](const Child &child) {
             saveCases(std::nullopt, 1, 3);
             QDir().mkpath(child.path(QStringLiteral("exports")));
             // The earlier export need not be a valid one: the parent compares only digests. The
             // file is closed when this step returns, before any copy is taken.
             QFile old(child.path(csvExportFile));
             if (!old.open(QIODevice::WriteOnly) || old.write("schema,name\r\nvudezid-archive-v1,旧") < 0)
                 qFatal("cannot write the earlier export");
         },
         [](const Child &child) {
             // These saves come before startWriting(), so they are not counted. With the two
             // prepared cases the export holds 29, and the changed database does not matter
             // because this row watches the CSV file alone.
             saveCases(std::nullopt, 3, 30);
             FakeFilePicker &picker = *childPlatform->filePicker;
             picker.nextSavePath = child.path(csvExportFile);
             ArchivesPanel archives;
             child.startWriting();
             TestAwait::await(archives.panel._exportCases());
         }},
        {"settings saved", {settingsFile},
         [](const Child &) {
             // The theme is stored beside the application's settings and is not touched by the
             // write step, so the comparison also shows that a save keeps the other keys.
             Json settings = Json::object();
             settings["dstAdjust"] = "auto";
             AppSettings::writeStored(AppSettings::encode(settings));
             Platform::plugin<Preferences>().setString(QStringLiteral("theme"), QStringLiteral("dark"));
         },
         [](const Child &child) {
             Json settings = Json::object();
             settings["dstAdjust"] = "none";
             settings["notes"] = longNotes(3, 6000);
             child.startWriting();
             // A refused save ends the child here, so the count run fails instead of passing off
             // unsaved settings as the new state.
             if (!AppSettings::writeStored(AppSettings::encode(settings)))
                 qFatal("the settings were not saved");
         }},
    };
    return table;
}

// Only the name crosses from parent to child, so both look the row up in their own table. The
// reference stays valid because the table is static.
const Writer &writerNamed(const QString &name)
{
    for (const Writer &writer : writers()) {
        if (name == QLatin1String(writer.name))
            return writer;
    }
    qFatal("no writer named %s", qPrintable(name));
}

// Runs one step of one writer. The fields arrive as mode, name, point and folder, so the point is
// at index 2 and the folder at 3. "count" and "crash" share one path: just the point decides
// whether the process lives to report.
int runChild(const QStringList &setting)
{
    int argc = 1;
    // This name appears in the temporary folders that childFoldersInSystemTemp() searches for, so
    // the two must change together. Like argc and argv, it has to outlive the application object.
    char name[] = "writer-kill-child";
    char *argv[] = {name, nullptr};
    QApplication application(argc, argv);
    const QString mode = setting.value(0);
    const Writer &writer = writerNamed(setting.value(1));
    Child child{setting.value(3), setting.value(2).toLong()};
    // Made on each start because copyFolder() copies files only, and a folder that was empty is
    // absent from the copy.
    QDir().mkpath(child.path(QStringLiteral("documents")));
    QDir().mkpath(child.path(QStringLiteral("tmp")));

    FakePlatform platform;
    childPlatform = &platform;
    auto &registry = PlatformRegistry::instance();
    registry.publish(QString::fromLatin1(AppDirectories::pluginName), std::make_shared<DirectoriesAt>(child.dir));
    registry.publish(QString::fromLatin1(Preferences::pluginName),
                     std::make_shared<DesktopPreferences>(child.path(settingsFile)));
    if (mode == QLatin1String("prepare")) {
        writer.prepare(child);
        return 0;
    }
    // Objects local to the write are destroyed before it returns, so changes made while they close
    // are counted and can be kill points as well.
    writer.write(child);
    CrashPoints::disarm();
    // Disarming keeps the count, so it can still be read here. A child meant to be killed that
    // gets this far exits normally, and the parent reports that as a failure.
    say("changes " + std::to_string(CrashPoints::changes()));
    return 0;
}

// The child is this executable started again with the variable set; it never reaches the
// test runner.
const bool writerChild = [] {
    // Runs while static objects are initialized, top to bottom within a file. It must stay below
    // the paths and the child variable that it uses, and above the registration at the end, which
    // a child does not reach.
    const QByteArray setting = qgetenv(childVariable);
    if (setting.isEmpty())
        return false;
    // Leaves at once, without running the destructors of static objects or entering main().
    std::_Exit(runChild(QString::fromLocal8Bit(setting).split(QLatin1Char(';'))));
}();

// ---------------------------------------------------------------------------------------------
// The parent's side

void copyFolder(const QString &from, const QString &to)
{
    // Hidden files are copied as well, so the copy holds whatever the prepared folder held.
    QDirIterator files(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString source = files.next();
        // The cut keeps the leading slash: "/b/before/documents/x" without "/b/before" is
        // "/documents/x", which is then added to the new folder.
        const QString target = to + source.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy() does not overwrite, so the target folder must be a fresh one.
        if (!QFile::copy(source, target))
            qFatal("cannot copy %s", qPrintable(source));
    }
}

// Stamps differ from run to run; everything else must match.
void dropStamps(Json &value)
{
    if (!value.is_object())
        return;
    // The value is replaced, not removed, so a record that lost its stamp still differs from one
    // that has it.
    for (const char *stamp : {"createdAt", "updatedAt"}) {
        if (value.contains(stamp))
            value[stamp] = "(stamp)";
    }
}

// Turns a database into an object of store names, each with its list of key and value pairs in the
// order find() gives them; importedInSlices() relies on that order. A database that does not open
// becomes a string, which equals no readable state.
Json databaseState(const QString &path)
{
    std::shared_ptr<LocalDb> database;
    try {
        database = TestAwait::await(LocalDb::open(path));
    } catch (const std::exception &error) {
        return Json("does not open: " + std::string(error.what()));
    }
    Json stores = Json::object();
    for (const QString &name : database->storeNames()) {
        Json records = Json::array();
        for (LocalRecord &record : TestAwait::await(database->store(name).find())) {
            dropStamps(record.value);
            records.push_back(Json::array({record.key, record.value}));
        }
        // Empty stores are left out, so a store that was created but not yet filled compares equal
        // to one that does not exist.
        if (!records.empty())
            stores[name.toStdString()] = std::move(records);
    }
    // The next run must be able to write to it again.
    try {
        // Comes after the reading, so the probe record is not part of the state. A failure adds an
        // entry of its own, which makes the state differ from a healthy one.
        TestAwait::await(database->store(QStringLiteral("probe")).add(Json{{"probe", true}}));
    } catch (const std::exception &error) {
        stores["(probe)"] = "cannot be written: " + std::string(error.what());
    }
    database->close();
    return stores;
}

Json settingsState(const QString &path)
{
    // The inner block ends the QSettings object before DesktopPreferences opens the same file. The
    // probe key is written after the values were read, so it stays out of the result.
    Json values = Json::object();
    {
        QSettings settings(path, QSettings::IniFormat);
        if (settings.status() != QSettings::NoError)
            return Json("does not read");
        for (const QString &key : settings.allKeys())
            values[key.toStdString()] = settings.value(key).toString().toStdString();
    }
    // A settings file left locked by the killed writer would stop every later save.
    DesktopPreferences later(path);
    if (!later.setString(QStringLiteral("probe"), QStringLiteral("1")))
        values["(probe)"] = "cannot be written";
    return values;
}

// A digest keeps the compared state short. The text for an unreadable file is not hexadecimal, so
// it cannot equal a digest.
QString sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(unreadable)");
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

// A write through a temporary file may leave that file beside the target when it is killed
// between naming it and renaming it; such a file must at least be whole. Gives the first one
// that is not.
QString tornCopyBeside(const QString &dir, const QString &relative, const Json &after)
{
    // Databases and settings are judged by opening them in state(), so only plain exported files
    // are searched for copies here.
    if (relative.endsWith(QLatin1String(".db")) || relative.endsWith(QLatin1String(".ini")))
        return {};
    const QFileInfo target(dir + QLatin1Char('/') + relative);
    // The pattern needs a dot after the full name, so "星案.csv" itself is not matched but
    // "星案.csv.AbCdEf" is.
    const QStringList beside = target.dir().entryList({target.fileName() + QStringLiteral(".*")}, QDir::Files);
    for (const QString &name : beside) {
        if (Json(sha256Of(target.dir().filePath(name)).toStdString()) != after[relative.toStdString()])
            return name;
    }
    return {};
}

// Gives every watched path an entry, even a missing file, so the callers can look paths up in a
// constant Json without checking first. Reading a database or settings file also writes its probe,
// so a folder is looked at once and not used for another run.
Json state(const QString &dir, const QStringList &watched)
{
    Json all = Json::object();
    for (const QString &relative : watched) {
        const QString path = dir + QLatin1Char('/') + relative;
        Json &entry = all[relative.toStdString()];
        if (!QFileInfo::exists(path))
            entry = "(missing)";
        else if (relative.endsWith(QLatin1String(".db")))
            entry = databaseState(path);
        else if (relative.endsWith(QLatin1String(".ini")))
            entry = settingsState(path);
        else
            entry = sha256Of(path).toStdString();
    }
    return all;
}

struct Run
{
    QProcess::ExitStatus status = QProcess::NormalExit;
    // -2 means that runWriter() gave up on the child and killed it, which tells a hang or a failed
    // start apart from a kill at the chosen point.
    int code = -1;
    QByteArray output;
    QByteArray errors;
};

// The child's own temporary folders (those of its fake platform) go under `temporary`: a
// killed child removes nothing, and the system's temporary folder would keep one per kill.
Run runWriter(const QString &mode, const Writer &writer, long point, const QString &dir,
              const QString &temporary)
{
    // Starts this executable again without arguments; the environment alone makes it a child.
    // Death by SIGKILL appears as CrashExit, an ordinary end as NormalExit with its code.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temporary);
    environment.insert(QString::fromLatin1(childVariable),
                       QStringList{mode, QString::fromLatin1(writer.name), QString::number(point), dir}
                           .join(QLatin1Char(';')));
    // The child creates a QApplication, and this platform lets it run without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    Run run;
    if (!child.waitForStarted(30000) || !child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished(30000);
        run.status = QProcess::CrashExit;
        run.code = -2;
        return run;
    }
    run.status = child.exitStatus();
    run.code = child.exitCode();
    run.output = child.readAllStandardOutput();
    run.errors = child.readAllStandardError();
    return run;
}

// The folders that a child's fake platform makes in the system's temporary folder, named after
// the child's program name.
QStringList childFoldersInSystemTemp()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("writer-kill-child-*")}, QDir::Dirs | QDir::Hidden);
}

// Every point when there are few; otherwise the first and last ones and a fixed sample between.
std::vector<long> killPoints(long count, const QString &writerName)
{
    // Up to 18 points are all taken, so a writer with 9 changes is tested completely. With 100
    // changes there are 200 points: 0, 1, 198 and 199, and 14 more between them. The set drops
    // repeated draws, and the loop ends because more than 18 different points exist.
    std::set<long> points;
    if (count <= sampledPoints + 4) {
        for (long point = 0; point < count; ++point)
            points.insert(point);
    } else {
        for (const long point : {0L, 1L, count - 2, count - 1})
            points.insert(point);
        // Seeded from the name, so a writer gets the same points on each run and a failure can be
        // repeated.
        QRandomGenerator random(qHash(writerName));
        while (points.size() < std::size_t(sampledPoints + 4))
            points.insert(long(random.bounded(quint32(count))));
    }
    return {points.begin(), points.end()};
}

} // namespace

// Each instance takes every `parts`-th writer from `part` on, so that the suite's shards share
// the writers out (each kill point starts a process of its own, which makes a writer slow).
class WriterKillTest : public QObject
{
    Q_OBJECT

public:
    // `part` counts from 0 and must be below `parts`; otherwise the instance would get no rows.
    WriterKillTest(int part, int parts) : m_part(part), m_parts(parts) {}

private Q_SLOTS:
    void killedWriterLeavesOldOrNew_data()
    {
        QTest::addColumn<QString>("writer");
        for (std::size_t index = 0; index < writers().size(); ++index) {
            // With four parts, part 1 takes the rows 1, 5, 9 and 13, so neighbours in the table go
            // to different shards.
            if (int(index % std::size_t(m_parts)) == m_part)
                QTest::newRow(writers()[index].name) << QString::fromLatin1(writers()[index].name);
        }
    }

    void killedWriterLeavesOldOrNew()
    {
        QFETCH(QString, writer);
        const Writer &row = writerNamed(writer);
        // Taken before the first child starts, so folders that were already there are not blamed
        // on this row.
        const QStringList leftBefore = childFoldersInSystemTemp();
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString original = base.filePath(QStringLiteral("before"));
        const QString temporary = base.filePath(QStringLiteral("child-tmp"));
        QVERIFY(QDir().mkpath(temporary));

        // No later step writes to this folder; the others work on copies, so all of them begin
        // with the same files.
        const Run prepared = runWriter(QStringLiteral("prepare"), row, -1, original, temporary);
        QVERIFY2(prepared.status == QProcess::NormalExit && prepared.code == 0, prepared.errors.constData());
        // Looking at a state writes to it (the probes), so the original is looked at in a copy.
        const QString looked = base.filePath(QStringLiteral("before-looked-at"));
        copyFolder(original, looked);
        const Json before = state(looked, row.watched);

        const QString whole = base.filePath(QStringLiteral("whole"));
        copyFolder(original, whole);
        const Run counted = runWriter(QStringLiteral("count"), row, -1, whole, temporary);
        QVERIFY2(counted.status == QProcess::NormalExit && counted.code == 0, counted.errors.constData());
        // The last match is used, so earlier output of the child does no harm. The word and its
        // space are 8 characters long: "changes 12" leaves 12.
        const int at = counted.output.lastIndexOf("changes ");
        QVERIFY2(at >= 0, counted.output.constData());
        const long changes = counted.output.mid(at + 8).trimmed().toLong();
        // Without a change there would be no kill point, and the loop below would pass without
        // testing anything.
        QVERIFY2(changes > 0, "the writer changed no file");
        const Json after = state(whole, row.watched);
        // Equal states would make each check below meaningless, since old and new could not be
        // told apart.
        QVERIFY2(after != before, "the write left the files as they were");

        int old = 0, complete = 0, between = 0;
        // Each change has two points, so 6 changes give the points 0 to 11, the last one right
        // after the final change.
        for (const long point : killPoints(2 * changes, writer)) {
            const QString dir = base.filePath(QStringLiteral("killed-%1").arg(point));
            copyFolder(original, dir);
            const Run killed = runWriter(QStringLiteral("crash"), row, point, dir, temporary);
            // Guards the sample itself: a child that ends normally did not reach its point, so its
            // files say nothing about a crash there.
            QVERIFY2(killed.status == QProcess::CrashExit && killed.code != -2,
                     qPrintable(QStringLiteral("point %1 of %2: the writer was not killed there: %3")
                                    .arg(point).arg(2 * changes).arg(QString::fromLocal8Bit(killed.errors))));
            const Json found = state(dir, row.watched);
            for (const QString &relative : row.watched) {
                // Run after state(), and even when the target is intact, because a half-written
                // copy beside it would not show in the comparison of the target.
                const QString torn = tornCopyBeside(dir, relative, after);
                QVERIFY2(torn.isEmpty(), qPrintable(QStringLiteral("killed at point %1: %2 is left half-written")
                                                        .arg(point).arg(torn)));
            }
            if (found == before) {
                ++old;
            } else if (found == after) {
                ++complete;
            } else {
                // Reached only for a state that is neither old nor new; a row without its own rule
                // gets a fixed refusal.
                const QString refusal = row.acceptable
                                            ? row.acceptable(found, before, after)
                                            : QStringLiteral("neither the old nor the new content");
                QVERIFY2(refusal.isEmpty(),
                         qPrintable(QStringLiteral("killed at point %1 of %2: %3\nfound: %4")
                                        .arg(point).arg(2 * changes).arg(refusal)
                                        .arg(QString::fromStdString(found.dump()).left(600))));
                ++between;
            }
        }
        // The tallies are for the reader and decide nothing; they show how the kills were spread
        // over the outcomes.
        qInfo("%s: %ld changes; kills left the old state %d times, the new %d, a whole step between %d",
              qPrintable(writer), changes, old, complete, between);
        // Nothing of the children stays behind once the test's folder goes.
        const QStringList leftAfter = childFoldersInSystemTemp();
        for (const QString &name : leftAfter)
            QVERIFY2(leftBefore.contains(name), qPrintable(name + QStringLiteral(" is left in the temporary folder")));
    }

private:
    const int m_part;
    const int m_parts;
};

// The number of shards the writers are split into; raising it spreads them thinner without
// dropping any, since the rows are dealt out by remainder.
constexpr int writerParts = 4;
// Registers one instance per part before main(). The lambda copies `part`, because the loop
// variable is gone when the suite calls it.
static const bool writerPartsRegistered = [] {
    for (int part = 0; part < writerParts; ++part)
        TestSuite::add([part] { return std::make_unique<WriterKillTest>(part, writerParts); });
    return true;
}();
#include "writer_kill_test.moc"
