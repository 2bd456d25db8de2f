#pragma once

#include <QCoroTask>

#include <exception>

class QString;

// Helpers for asynchronous steps on the UI thread.
namespace Async {

// Thrown into a coroutine whose awaited operation was abandoned by its owner (an HTTP client
// destroyed with requests in flight); the coroutine ends with it. Deliberately no
// std::exception: the handlers that report failures catch those, and a cancellation is no
// failure, so it passes them and nobody logs or shows it.
struct Cancelled
{
};

// Called first in a catch-all handler: a cancellation leaves it again at once, so that the
// handler takes only failures for failures and shows, stores or retries nothing for it.
//     } catch (...) {
//         Async::rethrowIfCancelled();
//         failure = std::current_exception();
//     }
void rethrowIfCancelled();

// Starts a task that nobody awaits. Its failure is printed after "[PlatformDispatcher] " and
// counts as handled, so the application goes on; a cancellation ends it silently.
void runDetached(QCoro::Task<void> task);

// The text of a failure followed by a line saying what kind of failure it was, as the error
// hooks print it (C++ keeps no stack with a caught exception).
QString describeException(std::exception_ptr error);

// The failure's own text: what() of a standard exception, or a fixed text otherwise.
QString exceptionText(std::exception_ptr error);

} // namespace Async
