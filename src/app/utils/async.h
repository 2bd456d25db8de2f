#pragma once

#include <QCoroTask>

#include <exception>

class QString;

// Helpers for asynchronous steps on the UI thread.
namespace Async {

// Starts a task that nobody awaits. Its failure is printed after "[PlatformDispatcher] " and
// counts as handled, so the application goes on.
void runDetached(QCoro::Task<void> task);

// The text of a failure followed by a line saying what kind of failure it was, as the error
// hooks print it (C++ keeps no stack with a caught exception).
QString describeException(std::exception_ptr error);

// The failure's own text: what() of a standard exception, or a fixed text otherwise.
QString exceptionText(std::exception_ptr error);

} // namespace Async
