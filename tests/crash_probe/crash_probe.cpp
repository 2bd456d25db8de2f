// A suite whose second test class crashes, run by tests/support/expect_crash.cmake: the suite
// runner must end at once with the signal, the test's name and a stack, never loop or hang.
#include "support/test_suite.h"

#include <QTest>

#include <cstdlib>

class FirstClassPasses : public QObject
{
    Q_OBJECT

private slots:
    void passes() { QVERIFY(true); }
};

class SecondClassCrashes : public QObject
{
    Q_OBJECT

private slots:
    void aborts() { std::abort(); }
};

QIONGSHU_TEST(FirstClassPasses);
QIONGSHU_TEST(SecondClassCrashes);

#include "crash_probe.moc"
