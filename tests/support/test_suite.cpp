#include "support/test_suite.h"

#include <QApplication>
#include <QTest>

#include <vector>

namespace {

std::vector<TestSuite::Factory> &factories()
{
    static std::vector<TestSuite::Factory> list;
    return list;
}

} // namespace

bool TestSuite::add(Factory factory)
{
    factories().push_back(std::move(factory));
    return true;
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    int failures = 0;
    for (const auto &make : factories()) {
        const auto test = make();
        failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
