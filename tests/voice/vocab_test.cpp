/*
 * Checks the correction of misheard words in dictated text from two sides. Sample phrases go
 * through correctVoiceText(), and the table of forms and terms behind it is tested for unique
 * forms that do not clash with the terms.
 */
#include "voice/vocab.h"

#include "support/test_suite.h"

#include <QSet>
#include <QTest>

class VudezidVocabTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void correctsMisHeardTerms_data()
    {
        QTest::addColumn<QString>("heard");
        QTest::addColumn<QString>("corrected");

        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("no form, blanks kept") << QStringLiteral("  今天 天气不错  ") << QStringLiteral("  今天 天气不错  ");
        // The whole three-character form is replaced; a shorter match would leave its last
        // character behind.
        QTest::newRow("three-character form before its term's prefix") << QStringLiteral("落陷宫") << QStringLiteral("落陷");
        // 落线 becomes 落陷, and the result 落陷宫 is itself a form, as the row above shows. It stays,
        // because replaced text is not searched again.
        QTest::newRow("a replacement may leave a longer form behind") << QStringLiteral("落线宫")
                                                                      << QStringLiteral("落陷宫");
        QTest::newRow("neighbouring forms") << QStringLiteral("明宫明主") << QStringLiteral("命宫命主");
        QTest::newRow("common words are not spared") << QStringLiteral("出现了罗猴") << QStringLiteral("出限了罗睺");
        QTest::newRow("every occurrence, inside longer words") << QStringLiteral("钱包里的新版钱包")
                                                               << QStringLiteral("财帛里的星盘财帛");
        QTest::newRow("correct terms stay") << QStringLiteral("罗睺与琼枢") << QStringLiteral("罗睺与琼枢");
    }

    void correctsMisHeardTerms()
    {
        QFETCH(QString, heard);
        QFETCH(QString, corrected);
        QCOMPARE(correctVoiceText(heard), corrected);
    }

    void tableHoldsUniqueFormsThatAreNoTerms()
    {
        QSet<QString> forms;
        QSet<QString> terms;
        int threeCharacterForms = 0;
        for (const VudezidVocab::Correction &correction : VudezidVocab::corrections) {
            const QString form = QString::fromUtf16(correction.heard);
            forms.insert(form);
            terms.insert(QString::fromUtf16(correction.term));
            threeCharacterForms += form.size() == 3;
        }
        // Sets drop duplicates, so a form entered twice would not raise this number. Whoever
        // changes the table must adjust the three counts.
        QCOMPARE(forms.size(), 97);
        QCOMPARE(terms.size(), 31);
        QCOMPARE(threeCharacterForms, 12);
        // A term that was also a form would be changed although it had been heard correctly.
        QVERIFY(!forms.intersects(terms));
    }
};

QIONGSHU_TEST(VudezidVocabTest);

#include "vocab_test.moc"
