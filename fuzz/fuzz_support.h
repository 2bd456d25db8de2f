#pragma once

// What every fuzz target shares: a quiet Qt, an application object made once, and a way to run
// the library's tasks that finish without waiting for anything.

#include <QByteArray>
#include <QCoreApplication>
#include <QtGlobal>

#include <QCoroTask>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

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

namespace detail {
template<class T>
using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

template<class T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<Stored<T>> &value, std::exception_ptr &failure)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            value = true;
        } else {
            value = co_await std::move(task);
        }
    } catch (...) {
        failure = std::current_exception();
    }
}
} // namespace detail

// Runs a task that never suspends (the database's operations read and write files directly)
// and returns its value or rethrows its failure. A task that does suspend is a fault of the
// target: it would need an event loop that the fuzzer does not run.
template<class T>
detail::Stored<T> runNow(QCoro::Task<T> task)
{
    std::optional<detail::Stored<T>> value;
    std::exception_ptr failure;
    QCoro::Task<void> runner = detail::capture(std::move(task), value, failure);
    if (failure)
        std::rethrow_exception(failure);
    if (!value) {
        std::fprintf(stderr, "a task suspended inside the fuzz target\n");
        std::abort();
    }
    return std::move(*value);
}

} // namespace Fuzz
