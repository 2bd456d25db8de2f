#include "support/test_suite.h"

#include <QApplication>
#include <QMetaMethod>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include <execinfo.h>
#include <unistd.h>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define QIONGSHU_UNDER_VALGRIND() (RUNNING_ON_VALGRIND != 0)
#else
#define QIONGSHU_UNDER_VALGRIND() false
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QIONGSHU_ASAN 1
#endif
#endif

namespace {

std::vector<TestSuite::Factory> &factories()
{
    static std::vector<TestSuite::Factory> list;
    return list;
}

void writeText(const char *text)
{
    if (!text)
        return;
    const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
    static_cast<void>(written);
}

void writeNumber(int value)
{
    char digits[16];
    int at = sizeof digits;
    digits[--at] = '\0';
    do {
        digits[--at] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 && at > 0);
    writeText(digits + at);
}

// Runs on the crashing thread with only async-signal-safe calls: names the test and the signal,
// prints the stack, then lets the default action end the process (SA_RESETHAND put it back).
extern "C" void reportFatalSignal(int signal)
{
    writeText("\nFATAL: signal ");
    writeNumber(signal);
    writeText(" in ");
    writeText(QTest::currentTestFunction() ? QTest::currentTestFunction() : "(no test function)");
    if (QTest::currentDataTag()) {
        writeText(" [");
        writeText(QTest::currentDataTag());
        writeText("]");
    }
    writeText("\nStack:\n");
    void *frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    std::raise(signal);
}

// Qt Test's own crash handler is not used (-nocrashhandler): once one test class has run, it
// stays installed and the next class's handler chains to it, so a crash re-raised itself in a
// loop until the time-out instead of ending the executable.
void installFatalSignalHandlers()
{
#ifndef QIONGSHU_ASAN
    static char alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);

    // The first backtrace() loads the unwinder, which is not safe inside a signal handler.
    void *frame = nullptr;
    backtrace(&frame, 1);

    struct sigaction action{};
    action.sa_handler = reportFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(signal, &action, nullptr);
#endif
    // Under AddressSanitizer its own handlers report the crash with a symbolized stack.
}

// Which tests this process runs: QIONGSHU_TEST_SHARD="k/n" deals the suite out to n processes
// that CTest runs side by side (it registers one test per shard); unset, one process runs it all.
// The cards dealt are the data rows of the suite's test functions (a function without rows is
// one card), counted across the classes in their order, and shard k takes every n-th from the
// k-th on: a class or a function far longer than the rest still spreads over all the shards.
// (With a selection or any other option, see plainRun, it takes every n-th whole class.)
struct Shard {
    int index = 0;
    int count = 1;

    bool holds(std::size_t position) const { return int(position % std::size_t(count)) == index; }
};

std::optional<Shard> shardFromEnvironment()
{
    const char *text = std::getenv("QIONGSHU_TEST_SHARD");
    if (!text || !*text)
        return Shard{};
    int number = 0;
    int count = 0;
    char rest = 0;
    if (std::sscanf(text, "%d/%d%c", &number, &count, &rest) != 2 || count < 1 || number < 1 || number > count)
        return std::nullopt;
    return Shard{number - 1, count};
}

// A function named as "Class::function[:tag]" selects that class of the suite alone; each
// class is handed only its own functions, without the class prefix that qExec does not know.
// False when the arguments name functions of other classes only.
bool argumentsFor(const char *className, const std::vector<char *> &arguments,
                  std::vector<char *> &own)
{
    // A deque: the texts stay where they are while more are added.
    static std::deque<QByteArray> stripped;
    const QByteArray prefix = QByteArray(className) + "::";
    bool namesAnyClass = false;
    bool namesThisClass = false;
    own.clear();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const QByteArray argument(arguments[i]);
        const bool function = i > 0 && !argument.startsWith('-') && argument.contains("::");
        if (!function) {
            own.push_back(arguments[i]);
            continue;
        }
        namesAnyClass = true;
        if (!argument.startsWith(prefix))
            continue;
        namesThisClass = true;
        stripped.push_back(argument.mid(prefix.size()));
        own.push_back(stripped.back().data());
    }
    return namesThisClass || !namesAnyClass;
}

// The test functions of a class, in the order qExec runs them: private slots without
// parameters that return nothing, less the fixtures and the data functions.
std::vector<QByteArray> testFunctions(const QMetaObject *meta)
{
    static const QByteArrayList fixtures{"initTestCase", "initTestCase_data", "cleanupTestCase",
                                         "init", "cleanup"};
    std::vector<QByteArray> names;
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const QByteArray name = method.name();
        if (method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Private
            && method.parameterCount() == 0 && method.returnType() == QMetaType::Void
            && !fixtures.contains(name) && !name.endsWith("_data"))
            names.push_back(name);
    }
    return names;
}

// One card of the deal: a test function, or one data row of it.
struct Unit {
    QByteArray function;
    QByteArray tag; // empty for a function without data rows

    QByteArray argument() const { return tag.isEmpty() ? function : function + ':' + tag; }
};

// Asks Qt Test for the data rows of the index-th class in a copy of this executable (run as it
// is, outside valgrind too): "-datatags" lists them and then ends the process. Nothing when the
// copy failed, since shards that counted differently would leave rows out or run them twice.
std::optional<std::vector<Unit>> unitsOf(std::size_t index, const QMetaObject *meta)
{
    QProcess lister;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QIONGSHU_TEST_SHARD"));
    environment.insert(QStringLiteral("QIONGSHU_LIST_DATA_TAGS"), QString::number(index));
    lister.setProcessEnvironment(environment);
    lister.setStandardErrorFile(QProcess::nullDevice());
    lister.start(QCoreApplication::applicationFilePath(), {});
    if (!lister.waitForFinished(120000) || lister.exitStatus() != QProcess::NormalExit
        || lister.exitCode() != 0)
        return std::nullopt;
    // Each line reads "Class function tag", or "Class function" for a function without rows.
    std::map<QByteArray, QByteArrayList> tags;
    for (const QByteArray &line : lister.readAllStandardOutput().split('\n')) {
        const qsizetype functionAt = line.indexOf(' ') + 1;
        const qsizetype tagAt = functionAt > 0 ? line.indexOf(' ', functionAt) + 1 : 0;
        if (functionAt == 0 || tagAt == 0)
            continue;
        QByteArrayList &rows = tags[line.mid(functionAt, tagAt - 1 - functionAt)];
        if (!rows.contains(line.mid(tagAt)))
            rows << line.mid(tagAt);
    }
    std::vector<Unit> units;
    for (const QByteArray &function : testFunctions(meta)) {
        // A row with an empty tag cannot be named ("function:" runs every row), so a function
        // that has one is dealt whole.
        const QByteArrayList &rows = tags[function];
        if (rows.isEmpty() || rows.contains(QByteArray())) {
            units.push_back({function, {}});
            continue;
        }
        for (const QByteArray &tag : rows)
            units.push_back({function, tag});
    }
    return units;
}

// A plain run of the whole suite: nothing selects, lists or writes elsewhere, so the runner may
// name the functions it hands each qExec. Any other command line goes to Qt Test as given.
bool plainRun(const std::vector<char *> &arguments)
{
    static const QByteArrayList plain{"-nocrashhandler", "-v1", "-v2", "-vs", "-silent"};
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (!plain.contains(QByteArray(arguments[i])))
            return false;
    }
    return true;
}

// Runs the given functions or rows of a class (all of them when none is given) in one qExec.
bool runUnits(QObject *test, const std::vector<char *> &arguments, const std::vector<Unit> &units)
{
    std::vector<QByteArray> texts;
    for (const Unit &unit : units)
        texts.push_back(unit.argument());
    std::vector<char *> named = arguments;
    for (QByteArray &text : texts)
        named.push_back(text.data());
    return QTest::qExec(test, int(named.size()), named.data()) == 0;
}

} // namespace

bool TestSuite::underValgrind()
{
    return QIONGSHU_UNDER_VALGRIND();
}

bool TestSuite::add(Factory factory)
{
    factories().push_back(std::move(factory));
    return true;
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);

    std::vector<char *> arguments(argv, argv + argc);
    static char noCrashHandler[] = "-nocrashhandler";
    bool hasNoCrashHandler = false;
    for (char *argument : arguments)
        hasNoCrashHandler = hasNoCrashHandler || std::strcmp(argument, noCrashHandler) == 0;
    if (!hasNoCrashHandler)
        arguments.push_back(noCrashHandler);

    // A copy asked by unitsOf for the data rows of one class.
    if (const char *listed = std::getenv("QIONGSHU_LIST_DATA_TAGS")) {
        static char dataTags[] = "-datatags";
        const auto test = factories().at(std::strtoul(listed, nullptr, 10))();
        char *listing[] = {arguments[0], dataTags};
        return QTest::qExec(test.get(), 2, listing);
    }

    const std::optional<Shard> shard = shardFromEnvironment();
    if (!shard) {
        std::fprintf(stderr, "QIONGSHU_TEST_SHARD must read k/n with 1 <= k <= n, not \"%s\"\n",
                     std::getenv("QIONGSHU_TEST_SHARD"));
        return 2;
    }

    // CI keeps only the tail of a long log, so the process names what failed once more at its end.
    QByteArrayList failed;
    const bool plain = plainRun(arguments);
    // The position of the next card in the suite, for the shards of a plain run.
    std::size_t position = 0;
    for (std::size_t index = 0; index < factories().size(); ++index) {
        if (!plain && !shard->holds(index))
            continue;
        const auto test = factories()[index]();
        const QByteArray className = test->metaObject()->className();
        if (!plain) {
            std::vector<char *> own;
            if (!argumentsFor(className, arguments, own))
                continue;
            // Set again before every class, so that nothing a class did to them outlives it.
            installFatalSignalHandlers();
            if (QTest::qExec(test.get(), int(own.size()), own.data()) != 0)
                failed << className;
            continue;
        }
        std::vector<Unit> units;
        if (shard->count == 1) {
            for (const QByteArray &function : testFunctions(test->metaObject()))
                units.push_back({function, {}});
        } else if (auto rows = unitsOf(index, test->metaObject())) {
            units = std::move(*rows);
        } else {
            std::fprintf(stderr, "could not list the data rows of %s\n", className.constData());
            return 2;
        }
        std::vector<Unit> chosen;
        for (Unit &unit : units) {
            if (shard->holds(position++))
                chosen.push_back(std::move(unit));
        }
        if (chosen.empty())
            continue;
        installFatalSignalHandlers();
        // Under valgrind, Qt Test's watchdog times a whole qExec as if it were one function: it
        // renews the limit only when its thread runs between two functions, and valgrind, running
        // one thread at a time, gives it no turn there. Each qExec starts a watchdog of its own,
        // so one qExec per function has every function timed on its own again (the rows it has
        // in this shard together).
        if (QIONGSHU_UNDER_VALGRIND()) {
            for (auto from = chosen.begin(); from != chosen.end();) {
                const auto to = std::find_if(from, chosen.end(), [&](const Unit &unit) {
                    return unit.function != from->function;
                });
                if (!runUnits(test.get(), arguments, {from, to}))
                    failed << className + "::" + from->function;
                from = to;
            }
            continue;
        }
        // Unsharded, qExec finds the functions itself, in its own order.
        if (!runUnits(test.get(), arguments, shard->count == 1 ? std::vector<Unit>{} : chosen))
            failed << className;
    }
    if (failed.isEmpty())
        return 0;
    std::fprintf(stderr, "failed in this run: %s\n", failed.join(", ").constData());
    return 1;
}
