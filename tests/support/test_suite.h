#pragma once

#include <QObject>

#include <functional>
#include <memory>

// Collects the test classes of one suite executable; its main runs them all in turn.
namespace TestSuite {

using Factory = std::function<std::unique_ptr<QObject>()>;

bool add(Factory factory);

// True when the suite runs under valgrind, which runs it 20 to 50 times slower.
bool underValgrind();

} // namespace TestSuite

// Registers a QObject test class with the suite of its executable.
#define QIONGSHU_TEST(Class)                                                                       \
    static const bool Class##Registered = TestSuite::add([] { return std::make_unique<Class>(); })
