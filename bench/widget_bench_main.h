#pragma once

// The entry of a benchmark that lays out and draws widgets.

#include <QApplication>

#include <benchmark/benchmark.h>

// Runs the registered benchmarks inside a QApplication, on the offscreen platform unless the
// caller chose one, so that a run measures drawing rather than a display server.
inline int runWidgetBenchmarks(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
