#pragma once

#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

// Runs a nested event loop until the task ends and returns its value or rethrows its failure.
// QCoro::waitFor never returns when the task throws, which would hang a test instead of failing.
namespace TestAwait {
namespace detail {

template<class T>
QCoro::Task<void> capture(QCoro::Task<T> task, QEventLoop &loop, bool &done,
                          std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> &value,
                          std::exception_ptr &failure)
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
    done = true;
    loop.quit();
}

} // namespace detail

template<class T>
T await(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr failure;
    detail::capture(std::move(task), loop, done, value, failure);
    if (!done)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

} // namespace TestAwait
