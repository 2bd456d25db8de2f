/*
 * Plays one seeded sequence of random steps in two processes. The child applies the steps to the
 * database and prints an index after each; once it is killed, the test repeats the same decisions
 * on a std::map to work out the two contents the file may have. The child is this same executable,
 * diverted by an environment variable during static initialisation, before main runs. What the
 * file holds after one round is the starting point of the next, for both sides.
 */
#include "cases/local_db.h"

#include "cases/case_files.h"
#include "support/await_task.h"
#include "support/test_suite.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <unistd.h>

// A child process writes cases until it is killed; afterwards the file must open and hold every
// write the child finished, plus at most the one it was doing.

namespace {

constexpr const char *childVariable = "QIONGSHU_CASE_STORE_CRASH_CHILD";
// Must stay above crashChild, whose initialiser runs the child and uses this name: globals in one
// file are initialised from top to bottom.
const QString storeName = QStringLiteral("archives_1");

using Model = std::map<std::string, Json>; // name -> stored case

// Deterministic on both sides of the process boundary.
struct SplitMix
{
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. n must be positive, as a zero would divide by zero; decide() passes a
    // model size only once the model holds at least 15 cases.
    int below(int n) { return int(next() % std::uint64_t(n)); }
};

struct Step
{
    enum Kind { add, update, remove, compact } kind;
    std::string name;
    Json fields;
};

// Notes long enough that one line spans several pages of the file, so a kill can tear it.
std::string notes(SplitMix &random)
{
    // Twelve stems, matching below(12) in the loop. The line feed among them puts line breaks
    // inside stored values.
    static const char *const stems[] = {"甲", "乙", "丙", "丁", "戊", "己", "庚", "辛", "壬", "癸", "a", "\n"};
    std::string text;
    // Up to 4999 stems of at most three bytes each, so a note stays just under 15,000 bytes.
    const int length = random.below(5000);
    for (int i = 0; i < length; ++i)
        text += stems[random.below(12)];
    return text;
}

// Child and test must draw the same random numbers in the same order, so any change to the draws
// here has to reach both. With 20 cases, 4 rolls in 100 compact, 36 add, 45 update and 15 remove.
// Below 15 cases each roll that does not compact adds, and from 60 on none does, so the model
// cannot grow past 60.
Step decide(SplitMix &random, const Model &model, int round, int index)
{
    const int size = int(model.size());
    const int roll = random.below(100);
    Step step;
    if (roll < 4) {
        step.kind = Step::compact;
        return step;
    }
    if (size < 15 || (roll < 40 && size < 60)) {
        step.kind = Step::add;
        // Round and index make the name unique over the whole run, so it can serve both as model
        // key and as the search value for updates and removals.
        step.name = "r" + std::to_string(round) + "-" + std::to_string(index);
        step.fields = Json::object();
        step.fields["name"] = step.name;
        step.fields["time"] = "1990-01-01 08:00:00";
        step.fields["timezone"] = 8.0;
        step.fields["pingzhu"] = notes(random);
        step.fields["synced"] = false;
        return step;
    }
    // The map is sorted by name, so the same position means the same case in both processes,
    // whatever order the store returns its records in.
    auto chosen = model.begin();
    std::advance(chosen, random.below(size));
    step.name = chosen->first;
    if (roll < 85) {
        step.kind = Step::update;
        step.fields = Json::object();
        step.fields["pingzhu"] = notes(random);
        // The index makes two updates of one case within a round differ even if their notes happen
        // to be equal.
        step.fields["n"] = index;
    } else {
        step.kind = Step::remove;
    }
    return step;
}

// Must mirror what the store does with each step: an update merges its fields into the case and
// leaves the others alone, and compacting changes no contents.
void applyStep(Model &model, const Step &step)
{
    switch (step.kind) {
    case Step::add:
        model[step.name] = step.fields;
        break;
    case Step::update:
        for (auto it = step.fields.begin(); it != step.fields.end(); ++it)
            model[step.name][it.key()] = it.value();
        break;
    case Step::remove:
        model.erase(step.name);
        break;
    case Step::compact:
        break;
    }
}

Model modelOf(LocalDb &database)
{
    Model model;
    for (const LocalRecord &record : TestAwait::await(database.store(storeName).find()))
        model[record.value["name"].get<std::string>()] = record.value;
    return model;
}

QByteArray dumped(const Model &model)
{
    Json all = Json::object();
    for (const auto &[name, value] : model)
        all[name] = value;
    return QByteArray::fromStdString(all.dump());
}

std::uint64_t seedOf(int round)
{
    return 0x5EED0000ULL + std::uint64_t(round);
}

// Writes straight to the descriptor. With buffered output, a kill would discard indexes of steps
// already finished, and the test would expect too little of the file.
void say(const std::string &line)
{
    const std::string text = line + '\n';
    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, text.data(), text.size());
}

// Starts from what the file holds, not from an empty model, because the decisions depend on the
// current cases. An index is printed only after its step has been awaited, so each number read by
// the test stands for a finished step.
int runChild(const QString &path, int round)
{
    const auto database = CaseFiles::open(path);
    LocalStore store = database->store(storeName);
    Model model = modelOf(*database);
    SplitMix random{seedOf(round)};
    say("ready");
    for (int index = 0; index < 1'000'000; ++index) {
        const Step step = decide(random, model, round, index);
        switch (step.kind) {
        case Step::add:
            TestAwait::await(store.add(step.fields));
            break;
        case Step::update:
            TestAwait::await(store.update(step.fields, LocalFinder::equals("name", step.name)));
            break;
        case Step::remove:
            TestAwait::await(store.remove(LocalFinder::equals("name", step.name)));
            break;
        case Step::compact:
            TestAwait::await(database->compact());
            break;
        }
        applyStep(model, step);
        say(std::to_string(index));
    }
    return 0;
}

// The child is this executable started again with the variable set: it writes and never
// reaches the test runner.
const bool crashChild = [] {
    const QByteArray setting = qgetenv(childVariable);
    if (setting.isEmpty())
        return false;
    // The value is the round, a semicolon and the path, as in "3;/tmp/x/cases.db". Only the first
    // semicolon separates, so the path may contain others.
    const int separator = setting.indexOf(';');
    int argc = 1;
    char name[] = "case-store-crash-child";
    char *argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    // _Exit ends the process without running destructors or exit handlers, and control never gets
    // back to the remaining initialisers or main.
    std::_Exit(runChild(QString::fromLocal8Bit(setting.mid(separator + 1)), setting.left(separator).toInt()));
}();

} // namespace

class CaseStoreCrashTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killedWritersLoseOnlyTheWriteInFlight()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vudezid_archives.db"));
        QRandomGenerator delays(20240305);
        Model known;
        int rounds = 0, finishedLast = 0, inFlightLost = 0;

        for (int round = 0; round < 30; ++round) {
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(childVariable), QString::number(round) + ';' + path);
            child.setProcessEnvironment(environment);
            child.start(QCoreApplication::applicationFilePath(), QStringList());
            QVERIFY(child.waitForStarted(10000));

            // Most kills land among the writes; every fifth may land in the open (and its repair).
            QByteArray output;
            // Rounds 4, 9, 14 and so on skip the wait for "ready", so the 5 to 59 ms before the
            // kill count from the start of the process and not from the opened file.
            if (round % 5 != 4) {
                while (!output.contains("ready\n") && child.waitForReadyRead(10000))
                    output += child.readAllStandardOutput();
                QVERIFY2(output.contains("ready\n"), "the child did not open the file");
            }
            QThread::msleep(delays.bounded(5, 60));
            child.kill();
            QVERIFY(child.waitForFinished(10000));
            output += child.readAllStandardOutput();

            // Stays -1 when no step was acknowledged; the replay then applies nothing, and step 0
            // is the one in flight.
            int lastDone = -1;
            // Cuts the output after its last line feed, so a torn number, such as 12 left over
            // from 123, is not taken for a finished step.
            const QList<QByteArray> acknowledged = output.left(output.lastIndexOf('\n') + 1).split('\n');
            for (const QByteArray &line : acknowledged) {
                bool number = false;
                const int index = line.toInt(&number);
                if (number)
                    lastDone = index;
            }

            // The same steps, decided from the same state, give what the file may hold.
            SplitMix random{seedOf(round)};
            Model expected = known;
            for (int index = 0; index <= lastDone; ++index)
                applyStep(expected, decide(random, expected, round, index));
            // The generator has now made lastDone + 1 decisions, so the next one it makes is the
            // step the child was working on.
            Model withInFlight = expected;
            applyStep(withInFlight, decide(random, withInFlight, round, lastDone + 1));

            std::shared_ptr<LocalDb> reopened;
            try {
                reopened = CaseFiles::open(path);
            } catch (const std::exception &error) {
                QFAIL(qPrintable(QStringLiteral("round %1: the file does not open: %2").arg(round).arg(error.what())));
            }
            const Model actual = modelOf(*reopened);
            reopened->close();

            const QByteArray found = dumped(actual);
            // When the step in flight was a compaction both models are equal; asking for a
            // difference from expected counts such a round as ended without it.
            if (found == dumped(withInFlight) && found != dumped(expected))
                ++finishedLast;
            else if (found == dumped(expected))
                ++inFlightLost;
            else
                QFAIL(qPrintable(QStringLiteral("round %1: after %2 finished writes the file holds %3 cases, "
                                                "expected %4 or %5")
                                     .arg(round).arg(lastDone + 1).arg(actual.size())
                                     .arg(expected.size()).arg(withInFlight.size())));
            // Carries on from the real contents, since either outcome was allowed and the next
            // child will read this file.
            known = actual;
            ++rounds;
        }
        qInfo("%d rounds: %d ended with the write in flight done, %d without it; %zu cases; %lld damaged copies",
              rounds, finishedLast, inFlightLost, known.size(),
              qlonglong(CaseFiles::damagedCopies(path).size()));
        // Guards against a run in which no write ever landed and the comparisons only matched
        // empty models.
        QVERIFY(!known.empty());
    }
};

QIONGSHU_TEST(CaseStoreCrashTest);
#include "case_store_crash_test.moc"
