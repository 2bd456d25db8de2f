#pragma once

// What every fuzz target shares: a quiet Qt and an application object made once.

#include <QByteArray>
#include <QCoreApplication>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace Fuzz {

inline QByteArray bytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The product logs every input it refuses; at thousands of inputs a second that is most of the
// time. Fatal messages still end the run, so libFuzzer records the input.
inline void silenceQt()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
            std::abort();
        }
    });
}

// One application object for the whole run, made on the first input: Qt's file, text and
// widget classes need it. `App` is QCoreApplication or QApplication.
template<class App>
App &application()
{
    static int argc = 1;
    static char name[] = "qiongshu_fuzz";
    static char *argv[] = {name, nullptr};
    static App *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        silenceQt();
        return new App(argc, argv);
    }();
    return *app;
}

} // namespace Fuzz
