// The start of the desktop client as a user meets it: `qiongshu_frontend` launched offscreen
// against the local stand-in backend, timed from the launch to the first request the stand-in
// receives and to the first chart the star chart view draws. Goals: 60 ms and 150 ms.
//
// The client must be built against the stand-in's loopback address. When this build's service
// address is not one, the benchmark uses the client that scripts/run builds beside this build
// folder (<build>-stand-in, port 18765). Each row also reports the client's CPU time up to the
// moment (cpu_ms), which the load of other programs on the machine changes far less.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <optional>
#include <string>

namespace {

constexpr int scriptsRunPort = 18765;
constexpr int launchTimeoutMs = 20000;

// What the client's build folder is and which port its stand-in listens on.
struct ClientBuild
{
    QString binDir;
    int port = 0;
};

std::optional<ClientBuild> clientBuild()
{
    const QUrl configured(QStringLiteral(QIONGSHU_BASE_URL));
    if (configured.scheme() == QLatin1String("http") && configured.host() == QLatin1String("127.0.0.1")
        && configured.port() > 0)
        return ClientBuild{QCoreApplication::applicationDirPath(), configured.port()};
    const QString besides = QStringLiteral(QIONGSHU_BINARY_DIR "-stand-in/bin");
    if (QFileInfo::exists(besides + QStringLiteral("/qiongshu_frontend")))
        return ClientBuild{besides, scriptsRunPort};
    return std::nullopt;
}

// Time spent on a CPU by a running process so far, in milliseconds.
double cpuMilliseconds(qint64 pid)
{
    QFile schedstat(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!schedstat.open(QIODevice::ReadOnly))
        return 0;
    return schedstat.readAll().split(' ').value(0).toDouble() / 1e6;
}

struct Milestone
{
    double wallMs = -1;
    double cpuMs = -1;
};

struct Launch
{
    Milestone firstRequest;
    Milestone firstChart;
    QString failure;
};

// The stand-in program, started once for every launch of the client.
class StandIn
{
public:
    explicit StandIn(const ClientBuild &build)
    {
        m_process.setProgram(build.binDir + QStringLiteral("/qiongshu_stand_in"));
        m_process.setArguments({QString::number(build.port)});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        QElapsedTimer waited;
        waited.start();
        QByteArray output;
        for (;;) {
            const QByteArray line = m_process.readLine();
            if (line.startsWith("http://"))
                break;
            output += line;
            if (m_process.state() == QProcess::NotRunning || waited.elapsed() > launchTimeoutMs) {
                m_failure = QStringLiteral("the stand-in did not start: ") + QString::fromUtf8(output);
                return;
            }
            m_process.waitForReadyRead(100);
        }
    }

    ~StandIn()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    const QString &failure() const { return m_failure; }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QString m_failure;
};

// The home folder of every launch: a user's settings and case file stay from one start to the next.
QTemporaryDir &home()
{
    static QTemporaryDir folder;
    return folder;
}

// One launch of the client, until it has drawn its first chart.
Launch launchClient(const ClientBuild &build, StandIn &standIn)
{
    Launch launch;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QIONGSHU_TRACE_FIRST_CHART"), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), home().path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home().path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home().path() + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home().path() + QStringLiteral("/cache"));

    QProcess client;
    client.setProgram(build.binDir + QStringLiteral("/qiongshu_frontend"));
    client.setProcessEnvironment(environment);
    client.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray clientOutput;
    QEventLoop loop;
    QElapsedTimer clock;

    const auto reach = [&](Milestone &milestone) {
        if (milestone.wallMs >= 0)
            return;
        milestone.wallMs = double(clock.nsecsElapsed()) / 1e6;
        milestone.cpuMs = cpuMilliseconds(client.processId());
        if (launch.firstChart.wallMs >= 0 && launch.firstRequest.wallMs >= 0)
            loop.quit();
    };
    standIn.process().readAll(); // the requests of earlier launches
    const auto standInConnection = QObject::connect(&standIn.process(), &QProcess::readyRead, &loop, [&] {
        if (!standIn.process().readAll().isEmpty())
            reach(launch.firstRequest);
    });
    QObject::connect(&client, &QProcess::readyRead, &loop, [&] {
        clientOutput += client.readAll();
        if (clientOutput.contains("[StarChart] first chart drawn"))
            reach(launch.firstChart);
    });
    QObject::connect(&client, &QProcess::finished, &loop, [&] {
        launch.failure = QStringLiteral("the client ended before drawing a chart: ") + QString::fromUtf8(clientOutput);
        loop.quit();
    });
    QTimer::singleShot(launchTimeoutMs, &loop, [&] {
        launch.failure = QStringLiteral("no chart drawn in time: ") + QString::fromUtf8(clientOutput);
        loop.quit();
    });

    clock.start();
    client.start();
    loop.exec();
    QObject::disconnect(standInConnection);
    QObject::disconnect(&client, nullptr, &loop, nullptr);
    client.kill();
    client.waitForFinished();
    return launch;
}

// Times launches up to one milestone; both rows launch the client afresh every iteration.
void runLaunches(benchmark::State &state, Milestone Launch::*milestone)
{
    const std::optional<ClientBuild> build = clientBuild();
    if (!build) {
        state.SkipWithError("no client built against the stand-in: build one with "
                            "QIONGSHU_BUILD_DIR=<build>-stand-in scripts/build "
                            "-DQIONGSHU_BASE_URL=http://127.0.0.1:18765 -DQIONGSHU_BUILD_TESTS=OFF");
        return;
    }
    StandIn standIn(*build);
    if (!standIn.failure().isEmpty()) {
        state.SkipWithError(standIn.failure().toStdString().c_str());
        return;
    }
    // The first start of all writes the settings and the case file and reads the program from disk.
    static bool warmedUp = false;
    if (!warmedUp) {
        const Launch warmUp = launchClient(*build, standIn);
        if (!warmUp.failure.isEmpty()) {
            state.SkipWithError(warmUp.failure.toStdString().c_str());
            return;
        }
        warmedUp = true;
    }
    double cpuTotal = 0;
    for (auto _ : state) {
        const Launch launch = launchClient(*build, standIn);
        if (!launch.failure.isEmpty()) {
            state.SkipWithError(launch.failure.toStdString().c_str());
            return;
        }
        state.SetIterationTime((launch.*milestone).wallMs / 1e3);
        cpuTotal += (launch.*milestone).cpuMs;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpuTotal, benchmark::Counter::kAvgIterations);
}

void BM_LaunchToFirstRequest(benchmark::State &state)
{
    runLaunches(state, &Launch::firstRequest);
}
// One launch per repetition: the median row is the figure, the others show the spread.
BENCHMARK(BM_LaunchToFirstRequest)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_LaunchToFirstChart(benchmark::State &state)
{
    runLaunches(state, &Launch::firstChart);
}
BENCHMARK(BM_LaunchToFirstChart)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
