#include "support/test_suite.h"
#include "support/fake_platform.h"

#include "workspace/chart_options.h"
#include "workspace/shensha_meaning_dialog.h"

#include "chart/chart_fixtures.h"

#include <QLabel>
#include <QTest>

namespace {

QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

// The texts a dialog shows, in order: each name followed by its pieces.
QStringList shownTexts(const ShenshaMeaningDialog &dialog)
{
    QStringList texts;
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        if (label->objectName() == QLatin1String("ShenshaName")
            || label->objectName() == QLatin1String("ShenshaText"))
            texts << label->text();
    }
    return texts;
}

} // namespace

Q_DECLARE_METATYPE(Json)

class ShenshaMeaningDialogTest : public QObject
{
    Q_OBJECT

    // The theme the views read is looked up through the platform.
    FakePlatform m_platform;

private slots:
    void builtInTablesHoldExactlyTheKnownNames()
    {
        const NameTexts &defaults = ShenshaMeaningRules::builtInDefault();
        const NameTexts &danyan = ShenshaMeaningRules::builtInDanyan();
        QCOMPARE(defaults.size(), 111);
        QCOMPARE(danyan.size(), 80);
        QCOMPARE(sorted(defaults.names()), sorted(ChartOptions::builtInShenshaCategories()->keys()));
        int missing = 0;
        for (const QString &name : defaults.names()) {
            if (!danyan.contains(name))
                ++missing;
        }
        QCOMPARE(missing, 31);
        QVERIFY(!danyan.contains(QStringLiteral("太阴")));
        QVERIFY(!danyan.contains(QStringLiteral("龙德")));
    }

    void textsBySource_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<Json>("loaded");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        const Json none;
        QTest::newRow("danyan 伏尸") << "danyan" << none << "伏尸"
                                     << "1.入命限，主脓血，烧烫伤，风寒之灾，妇人损胎。\n2.守身宫半身不遂。";
        QTest::newRow("danyan 太阴") << "danyan" << none << "太阴" << "暂无释义";
        QTest::newRow("danyan 天解") << "danyan" << none << "天解" << "化解凶灾兴善事。";
        QTest::newRow("default 太阴") << "default" << none << "太阴" << "主女泰男否";
        QTest::newRow("default 伏尸 has no built-in text") << "default" << none << "伏尸" << "暂无释义";
        QTest::newRow("default 空亡") << "default" << none << "空亡" << "阳年空阳宫，阴年空阴宫";
        QTest::newRow("unknown name") << "default" << none << "无此煞" << "暂无释义";

        const Json partial{{"default", {{"太阴", "后端释义"}}}, {"danyan", Json::array({"伏尸"})}};
        QTest::newRow("backend default") << "default" << partial << "太阴" << "后端释义";
        QTest::newRow("backend default lacks a name") << "default" << partial << "太阳" << "暂无释义";
        QTest::newRow("danyan a list: built-in") << "danyan" << partial << "天解" << "化解凶灾兴善事。";
    }

    void textsBySource()
    {
        QFETCH(QString, source);
        QFETCH(Json, loaded);
        QFETCH(QString, name);
        QFETCH(QString, text);
        const NameTexts meanings =
            ShenshaMeaningRules::meaningsFor(source, loaded.is_null() ? nullptr : &loaded);
        QCOMPARE(ShenshaMeaningRules::textFor(meanings, name), text);
    }

    void widthsFollowTheWindow_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("content");
        QTest::addColumn<int>("nameColumn");
        QTest::addColumn<int>("font");
        QTest::newRow("800 wide") << 800 << 560 << 2 * 18 + 8 << 14;
        QTest::newRow("601 wide") << 601 << 560 << 2 * 18 + 8 << 14;
        QTest::newRow("600 is narrow") << 600 << 280 << 2 * 14 + 8 << 10;
    }

    void widthsFollowTheWindow()
    {
        QFETCH(int, window);
        QFETCH(int, content);
        QFETCH(int, nameColumn);
        QFETCH(int, font);
        const QStringList names{QStringLiteral("天德"), QStringLiteral("天乙")};
        ShenshaMeaningDialog dialog(names, ShenshaMeaningRules::builtInDefault(), window, nullptr);
        QCOMPARE(dialog.measures().contentWidth, content);
        QCOMPARE(dialog.measures().fontSize, font);
        QCOMPARE(dialog.nameColumn(), nameColumn);
        QCOMPARE(shownTexts(dialog), (QStringList{"天德", "主一生吉利", "天乙", "暂无释义"}));
        QCOMPARE(ShenshaMeaningRules::nameColumnWidth({}, dialog.measures()), 8);
    }

    void furtherLinesAreIndentedParagraphs()
    {
        const QStringList names{QStringLiteral("伏尸"), QStringLiteral("太阴")};
        ShenshaMeaningDialog dialog(names, ShenshaMeaningRules::builtInDanyan(), 800, nullptr);
        QCOMPARE(shownTexts(dialog),
                 (QStringList{"伏尸", "1.入命限，主脓血，烧烫伤，风寒之灾，妇人损胎。",
                              "2.守身宫半身不遂。", "太阴", "暂无释义"}));
        const QList<QLabel *> texts = dialog.findChildren<QLabel *>(QStringLiteral("ShenshaText"));
        QCOMPARE(texts.at(1)->indent(), dialog.nameColumn());
        QCOMPARE(texts.at(0)->indent(), -1);
    }
};

QIONGSHU_TEST(ShenshaMeaningDialogTest);

#include "shensha_meaning_dialog_test.moc"
