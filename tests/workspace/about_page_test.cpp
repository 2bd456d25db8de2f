/*
 * Checks what AboutPage shows and what its links do. A page is built from an Info and a callback
 * for the legal texts, its buttons are found by their visible text, and their effects are read
 * from the fake clipboard and URL launcher, from the callback or from the snack bar. Contact rows
 * copy, filing and download links open an address, and legal links call back with a route.
 * Settings left empty take their rows off the page.
 */
#include "support/test_suite.h"

#include "ui/snack_bar.h"
#include "workspace/about_page.h"

#include "support/fake_platform.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// Fills every setting these tests use, so that each optional row is present. Tests of missing rows
// build their own Info instead.
AboutPage::Info operatorInfo()
{
    AboutPage::Info info;
    info.version = QStringLiteral("1.2.15");
    info.baseUrl = QStringLiteral("https://svc.example");
    info.contactEmail = QStringLiteral("help@svc.example");
    info.chatGroup = QStringLiteral("123456789");
    info.icpFiling = QStringLiteral("京ICP备00000000号-1");
    info.icpFilingSite = QStringLiteral("https://icp.example/");
    info.policeFiling = QStringLiteral("京公网安备00000000000000号");
    info.policeFilingSite = QStringLiteral("https://police.example/record");
    return info;
}

// findChildren searches the whole widget tree, so labels inside nested layouts and containers are
// found as well.
QStringList labelTexts(const QWidget &page)
{
    QStringList texts;
    for (const QLabel *label : page.findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

} // namespace

class AboutPageTest : public QObject
{
    Q_OBJECT

private slots:
    void contactRowsCopyTheValueAlone_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("message");
        QTest::newRow("e-mail") << "邮箱 help@svc.example（点击复制）" << "help@svc.example"
                                << "邮箱已复制：help@svc.example";
        QTest::newRow("chat group") << "交流群 123456789（点击复制）" << "123456789"
                                    << "QQ群号已复制：123456789";
    }
    void contactRowsCopyTheValueAlone()
    {
        QFETCH(QString, row);
        QFETCH(QString, copied);
        QFETCH(QString, message);
        // Declared before the page, so the fake services are in place while the page is built and
        // until it is destroyed.
        FakePlatform platform;
        AboutPage page(operatorInfo(), {});
        page.resize(400, 600);
        page.show();
        QPushButton *link = page.link(row);
        // Stops the test when no button has this text, before the pointer is used.
        QVERIFY(link);
        QCOMPARE(link->accessibleName(), row);
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(platform.clipboard->copied, copied);
        // Looked up after the click, as the message is the answer to it. The snack bar is searched
        // for among the page's descendants.
        auto *snack = page.findChild<SnackBar *>();
        QVERIFY(snack);
        QCOMPARE(snack->text(), message);
        // An e-mail row copies its address and must not open a mail program as well.
        QVERIFY(platform.urlLauncher->launched.isEmpty());
    }

    void linksOpenTheirAddresses_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("address");
        QTest::newRow("ICP filing") << "京ICP备00000000号-1" << "https://icp.example/";
        QTest::newRow("public-security filing") << "京公网安备00000000000000号"
                                                << "https://police.example/record";
        // Both the text and the address are put together from settings: "v" and the version 1.2.15
        // in the label, and the base URL followed by /api/v1/app/download as the target.
        QTest::newRow("Android") << "下载安卓版 v1.2.15" << "https://svc.example/api/v1/app/download";
        QTest::newRow("Windows") << "下载 Windows版 v1.2.15"
                                 << "https://svc.example/api/v1/app/download-windows";
        QTest::newRow("interface documentation") << "API/MCP 接口" << "https://svc.example/docs";
    }
    void linksOpenTheirAddresses()
    {
        QFETCH(QString, link);
        QFETCH(QString, address);
        FakePlatform platform;
        AboutPage page(operatorInfo(), {});
        QVERIFY(page.link(link));
        // Reachable from the keyboard, as every link of the page.
        page.link(link)->setFocus();
        // keyClick sends press and release, and a focused QPushButton fires when Space is
        // released.
        QTest::keyClick(page.link(link), Qt::Key_Space);
        // Comparing the whole list also catches a link that opens its address twice.
        QCOMPARE(platform.urlLauncher->launched, QList<QUrl>{QUrl(address)});
    }

    void legalLinksNameTheirText()
    {
        FakePlatform platform;
        QStringList opened;
        // The callback writes to a list held by reference, so the list is declared before the page
        // and outlives it.
        AboutPage page(operatorInfo(), [&opened](const QString &key) { opened.append(key); });
        for (const QString &label : {QStringLiteral("用户协议"), QStringLiteral("隐私政策"),
                                     QStringLiteral("免责声明")})
            QTest::mouseClick(page.link(label), Qt::LeftButton);
        // The clicks are made in the order of the labels, so this pairs 用户协议 with /agreement, 隐私政策
        // with /privacy and 免责声明 with /disclaimer.
        QCOMPARE(opened, (QStringList{"/agreement", "/privacy", "/disclaimer"}));
        QVERIFY(platform.urlLauncher->launched.isEmpty());
    }

    void emptySettingsLeaveTheirRowsOut()
    {
        FakePlatform platform;
        AboutPage::Info info;
        info.version = QStringLiteral("1.2.15");
        info.baseUrl = QStringLiteral("https://svc.example");
        info.icpFilingSite = QStringLiteral("https://icp.example/"); // a site without a number
        AboutPage page(info, {});

        const QStringList labels = labelTexts(page);
        QVERIFY(labels.contains(QStringLiteral("关于")));
        QVERIFY(labels.contains(QStringLiteral("版本号 v1.2.15")));
        // With neither an e-mail address nor a chat group, the heading above the contact rows goes
        // too.
        QVERIFY(!labels.contains(QStringLiteral("联系我们")));
        QStringList links;
        for (const QPushButton *button : page.findChildren<QPushButton *>())
            links.append(button->text());
        // The full list is compared, so a filing link made from the site alone would appear as a
        // seventh entry and fail the test.
        QCOMPARE(links, (QStringList{"下载安卓版 v1.2.15", "下载 Windows版 v1.2.15", "用户协议",
                                     "隐私政策", "免责声明", "API/MCP 接口"}));

        // A filing number without its site is shown but opens nothing.
        info.policeFiling = QStringLiteral("京公网安备1号");
        AboutPage withNumber(info, {});
        // The button exists, since the number is there to show, but with no address behind it the
        // click must do nothing.
        QTest::mouseClick(withNumber.link(QStringLiteral("京公网安备1号")), Qt::LeftButton);
        QVERIFY(platform.urlLauncher->launched.isEmpty());
    }
};

QIONGSHU_TEST(AboutPageTest);

#include "about_page_test.moc"
