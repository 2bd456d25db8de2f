/*
 * Runs tasks that nobody awaits and turns caught exceptions into text. runDetached() wraps the
 * task in logFailure(), which awaits it and prints a failure through describeException(); that
 * joins the exception's message with its type name.
 */
#include "utils/async.h"

#include <QDebug>
#include <QString>

#include <cxxabi.h>

#include <memory>
#include <typeinfo>

namespace Async {
namespace {

QCoro::Task<void> logFailure(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const Cancelled &) {
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[PlatformDispatcher] ")
                                     + describeException(std::current_exception());
    }
}

QString typeNameOf(std::exception_ptr error)
{
    const std::type_info *type = nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        // Taken through a reference, so this is the class actually thrown, not std::exception.
        type = &typeid(e);
    } catch (...) {
        // Gives the type only while a handler is active, so it must be called in here.
        type = abi::__cxa_current_exception_type();
    }
    if (!type)
        return QStringLiteral("unknown");
    int status = 0;
    // The demangled name is allocated with malloc, hence std::free.
    std::unique_ptr<char, void (*)(void *)> demangled(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && demangled ? demangled.get() : type->name());
}

} // namespace

void rethrowIfCancelled()
{
    try {
        // Rethrows the exception being handled; outside a handler this would terminate the
        // program.
        throw;
    } catch (const Cancelled &) {
        throw;
    } catch (...) {
    }
}

void runDetached(QCoro::Task<void> task)
{
    // The wrapper starts at once and owns the task; its frame ends with the task.
    logFailure(std::move(task));
}

QString exceptionText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString describeException(std::exception_ptr error)
{
    return exceptionText(error) + QStringLiteral("\nexception type: ") + typeNameOf(error);
}

} // namespace Async
