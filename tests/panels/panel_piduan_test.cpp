/*
 * Drives the notes panel the way a user would, by clicking its buttons, menu entries and dialogs
 * or awaiting its coroutines, and checks the texts, files and stored cases that come out. Fixture
 * charts go in as shared JSON and the notes as a QTextDocument that the test owns; results are
 * read back from the fake clipboard, the fake share sheet, the export folder and an
 * ArchiveService. A Session supplies the login state and must be built before the panel that
 * refers to its auth object. Other tests call PiduanRecord directly for text, HTML, file names and
 * time zones. Wherever work finishes later, a test polls or awaits before comparing.
 */
#include "account/auth_provider.h"
#include "account/login_dialog.h"
#include "backend/auth_service.h"
#include "cases/archive_service.h"
#include "chart/chart_reader.h"
#include "panels/notes_export.h"
#include "panels/notes_filing.h"
#include "panels/panel_piduan.h"
#include "panels/piduan_record.h"
#include "starchart/star_chart_widget.h"
#include "voice/voice_input_provider.h"

#include "chart/chart_fixtures.h"
#include "support/await_task.h"
#include "support/fake_platform.h"
#include "support/stand_in_backend.h"
#include "support/test_suite.h"

#include <QDate>
#include <QDialog>
#include <QDir>
#include <QToolButton>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QTextDocument>
#include <QTextEdit>

#include <memory>

namespace {

using Reply = StandInBackend::Reply;

// A chart with every block the record reads, in the shapes the backend sends them.
Json recordChart()
{
    // The value types are mixed on purpose and the expected record depends on them: the text "5.5"
    // prints as 5.5° while the number 2 prints as 2.00°, the text palace "3" becomes 兄弟宫, and 7.6
    // years with 4 months becomes 7年4个月. Two pillars have no nayin and the Moon has no status,
    // which covers missing fields. Many tests below read or alter this chart, so changing a value
    // here changes what they expect.
    return Json::parse(R"({
      "basic_info": {"name": "张三", "gender": "female", "solar_date": "1990-06-15",
                     "solar_time": "08:30", "lunar_display": "庚午年四月廿三", "location": "北京",
                     "latitude": "39.9", "longitude": "116.4", "timezone": -5},
      "bazi": {"nian": {"gan": "庚", "zhi": "午", "nayin": "路旁土"},
               "yue": {"gan": "壬", "zhi": "午", "nayin": "杨柳木"},
               "ri": {"gan": "甲", "zhi": "子"}, "shi": {"gan": "戊", "zhi": "辰"}},
      "dongwei": {"chuxian_year": 1997, "chuxian_age": 7.6, "chuxian_age_months": 4},
      "dayun": {"direction": "顺行", "list": [{"year": 1997, "start_age": 8.0, "ganzhi": "癸未"}]},
      "liming": {"ming_gong": "午", "ming_gong_zhu": "日", "ming_xiu": "星", "ming_xiu_du": 5.5},
      "planets": [{"name": "太阳", "gong": "3", "gong_du": 5, "xiu": "井", "xiu_du": "5.5",
                   "status": ["速", "旺"]},
                  {"name": "月", "gong": "子", "gong_du": 1, "xiu": "女", "xiu_du": 2}]
    })");
}

// Takes the chart by value and moves it into a const shared object, so the panel gets its own copy
// and later edits to the test's Json do not reach it. Changes to a chart must therefore come
// before this call.
std::shared_ptr<const Json> share(Json value)
{
    return std::make_shared<const Json>(std::move(value));
}

// Compared byte for byte, so the trailing blanks count. The four nayin are joined by two spaces,
// and the two missing ones leave four spaces after 杨柳木; a planet without status words keeps the
// two spaces before its brackets. Planets absent from the chart print as "-", in a fixed order
// that does not follow the chart's list.
const char *const recordWithChart =
    "【批断记录】\n====================\n\n【基本信息】\n"
    "  姓名：张三\n  性别：女\n  阳历：1990-06-15 08:30\n  农历：庚午年四月廿三\n  地点：北京\n\n"
    "【四柱八字】\n  庚午  壬午  甲子  戊辰\n  路旁土  杨柳木    \n  童限：7年4个月  出限 1997\n"
    "  大运（顺行）：\n    1997  8岁  癸未\n\n"
    "【命身宫度】\n  命宫：午  宫主：日\n  命度：星 5.5°\n\n"
    "【十一星曜宫位】\n  日：兄弟宫 5.00°  井 5.5°  [速 旺]\n  月：子 1.00°  女 2.00°  \n  水：-\n  金：-\n  火：-\n"
    "  木：-\n  土：-\n  计：-\n  罗：-\n  孛：-\n  炁：-\n\n"
    "【批断内容】\n--------------------\n财星有气。\n====================\n由琼枢七政四余排盘系统生成\n";

// Without a chart the basic heading stays with nothing under it, and the pillar, palace and planet
// sections drop out completely instead of printing empty.
const char *const recordWithoutChart =
    "【批断记录】\n====================\n\n【基本信息】\n\n\n"
    "【批断内容】\n--------------------\n财星有气。\n====================\n由琼枢七政四余排盘系统生成\n";

// Sets just the chart and leaves the other inputs at their defaults. The chart is copied into
// shared ownership, so the widget does not depend on the caller's variable.
StarChartWidget::Inputs chartInputs(const Json &chart)
{
    StarChartWidget::Inputs inputs;
    inputs.chart = share(chart);
    return inputs;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so a check that
// some text is absent says nothing about whether the file exists.
QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

// Qt Test runs the private slots as tests, and a slot named with the suffix _data supplies the
// rows for the slot of the same name. Because Q_OBJECT stands in a .cpp file, the .moc include at
// the end is needed for the class to link.
class PanelPiduanTest : public QObject
{
    Q_OBJECT

private:
    // Holds the fake directories, clipboard and share sheet for the running test. It must exist
    // before a panel exports or copies, since the tests read the results back through it.
    std::unique_ptr<FakePlatform> m_platform;

    // Asks the platform on each call, so the path follows the FakePlatform made for the current
    // test row. It is only valid between init() and cleanup().
    QString exportFolder() const { return m_platform->directories->userDocumentsDir() + QStringLiteral("/琼枢手记"); }

    // A signed-in session against the stand-in backend, with the profile id that picks the store.
    struct Session
    {
        // The declaration order matters: service takes its URL from backend, and auth is built on
        // service. Members are destroyed in reverse, so the backend outlives both of its users.
        StandInBackend backend;
        AuthService service{backend.baseUrl().toString()};
        AuthProvider auth{service};

        // The routes are registered even when signIn is false, so a test can start signed out and
        // still sign in later. Awaiting the login here means that a test that passes true begins
        // with a finished sign-in.
        explicit Session(bool signIn)
        {
            backend.on("POST", "/api/v1/auth/login", Reply::json({{"token", "tok-notes"}}));
            // The id 7 selects the case store, which is why the saving tests call setUserId(7)
            // before reading back.
            backend.on("GET", "/api/v1/user/profile",
                       Reply::json({{"id", 7}, {"email", "a@c.com"}, {"nickname", "星友"}}));
            if (signIn)
                TestAwait::await(auth.loginWithPassword(QStringLiteral("a@c.com"), QStringLiteral("secret1")));
        }
    };

private Q_SLOTS:
    // Qt Test calls this before each data row as well as before each plain test, so the clipboard
    // and the list of shared files start empty and tests may index shared files from 0.
    void init() { m_platform = std::make_unique<FakePlatform>(); }
    void cleanup() { m_platform.reset(); }

    // Both rows use the same notes and differ in the chart alone, so a difference between the two
    // records comes from the chart sections.
    void fullRecord_data()
    {
        QTest::addColumn<bool>("withChart");
        QTest::addColumn<QString>("expected");
        QTest::newRow("chart") << true << QString::fromUtf8(recordWithChart);
        QTest::newRow("no chart") << false << QString::fromUtf8(recordWithoutChart);
    }

    // 复制 puts the exact record on the clipboard; notes of blanks only copy nothing.
    void fullRecord()
    {
        QFETCH(bool, withChart);
        QFETCH(QString, expected);
        // Signed out is enough, because copying needs no account.
        Session session(false);
        QTextDocument notes;
        PanelPiduan panel(withChart ? share(recordChart()) : nullptr, &notes, {}, session.auth, nullptr);

        // Blanks and line breaks alone count as no notes. This runs first, while the clipboard is
        // still empty, so that the check for an empty copy means something.
        notes.setPlainText(QStringLiteral("  \n \n"));
        QTest::mouseClick(panel.copyButton(), Qt::LeftButton);
        QTRY_COMPARE(panel.status(), QStringLiteral("请先输入批断内容"));
        QVERIFY(m_platform->clipboard->copied.isEmpty());

        // The surrounding blanks and line breaks must be trimmed: the expected record holds 财星有气。
        // directly between its rules, with no blank line around it.
        notes.setPlainText(QStringLiteral("\n 财星有气。 \n"));
        QTest::mouseClick(panel.copyButton(), Qt::LeftButton);
        QTRY_COMPARE(panel.status(), QStringLiteral("已复制到剪贴板（含命主信息）"));
        QCOMPARE(m_platform->clipboard->copied, expected);
    }

    // 清空 asks first; the emptied notes can still be brought back with undo.
    void clearAsksFirst()
    {
        Session session(false);
        QWidget window;
        window.resize(800, 600);
        QTextDocument notes;
        notes.setPlainText(QStringLiteral("甲"));
        // Given a parent because the confirmation dialog is looked up under the window; the window
        // also deletes the panel.
        auto *panel = new PanelPiduan(nullptr, &notes, {}, session.auth, nullptr, &window);
        window.show();
        // The refusal comes first: both passes need notes that are still there, and the undo at
        // the end must bring back 甲, which was set before the loop.
        for (const QString &answer : {QStringLiteral("取消"), QStringLiteral("清空")}) {
            QTest::mouseClick(panel->findChild<QToolButton *>(QStringLiteral("PanelPiduanClear")), Qt::LeftButton);
            QDialog *dialog = nullptr;
            // The assignment sits inside the condition so that each polling round searches again
            // and the pointer is set once the dialog appears.
            QTRY_VERIFY((dialog = window.findChild<QDialog *>()) != nullptr);
            QPushButton *button = nullptr;
            // Picks the button by its visible text. Without a match the pointer stays null and the
            // check below ends the test before the click.
            for (QPushButton *candidate : dialog->findChildren<QPushButton *>())
                button = candidate->text() == answer ? candidate : button;
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
            // The first dialog has to be gone before the next pass, or the search would find the
            // old one again.
            QTRY_VERIFY(!window.findChild<QDialog *>());
        }
        QTRY_COMPARE(panel->status(), QStringLiteral("已清空"));
        QCOMPARE(notes.toPlainText(), QString());
        // This works only if the panel clears the notes by an undoable edit;
        // QTextDocument::setPlainText resets the undo history, and 甲 could not come back.
        panel->editor()->undo();
        QCOMPARE(notes.toPlainText(), QStringLiteral("甲"));
    }

    // One narrow and tall page and one wide and low one, since line breaks, and with them the
    // characters that reach the microphone's corner, change with the width.
    void editorAroundTheMicrophone_data()
    {
        QTest::addColumn<QSize>("page");
        QTest::newRow("docked beside the chart") << QSize(320, 800);
        QTest::newRow("below the chart, wide") << QSize(700, 620);
    }

    // Long notes scrolled to their end leave no character under the microphone, and the editor
    // takes the height the page leaves free.
    void editorAroundTheMicrophone()
    {
        QFETCH(QSize, page);
        Session session(false);
        // The other tests pass a null provider. A real one is needed here because the microphone
        // must be present and visible for the geometry to be checked.
        VoiceInputProvider voice;
        QWidget window;
        window.resize(page);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        QTextDocument notes;
        auto *panel = new PanelPiduan(share(recordChart()), &notes, {}, session.auth, &voice);
        layout->addWidget(panel);
        window.show();
        // Positions and sizes are measured below, so the window must be exposed and laid out
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTextEdit *editor = panel->editor();
        auto *mic = panel->findChild<QWidget *>(QStringLiteral("PanelPiduanMic"));
        QVERIFY(mic && mic->isVisible());
        // Restricted to direct children so that the page's own scroll area is found and not one
        // nested deeper.
        auto *area = panel->findChild<QScrollArea *>(QString(), Qt::FindDirectChildrenOnly);
        // A maximum of 0 means that the whole page fits without scrolling, so the editor has not
        // grown past the free height.
        QCOMPARE(area->verticalScrollBar()->maximum(), 0);
        const QRect save(panel->saveButton()->mapTo(area->viewport(), QPoint()), panel->saveButton()->size());
        // The opposite bound: the editor must also use the height it has. The button's bottom edge
        // may lie at most 18 pixels above the viewport's end, so in a viewport 800 high it must
        // reach 782 or lower.
        QVERIFY2(area->viewport()->height() - save.bottom() <= 16 + 2,
                 qPrintable(QStringLiteral("%1 px left empty below the page").arg(area->viewport()->height() - save.bottom())));

        QStringList paragraphs;
        // The phrase has 10 characters and is repeated 6, 7 or 8 times, which gives paragraphs of
        // 60, 70 and 80 characters. The different lengths make lines end at different places, and
        // the 840 characters in all are enough to need scrolling.
        for (int at = 0; at < 12; ++at)
            paragraphs.append(QStringLiteral("财星有气，官印相生，").repeated(6 + at % 3));
        notes.setPlainText(paragraphs.join(QLatin1Char('\n')));
        // characterCount() includes the closing paragraph separator, so the last valid caret
        // position is one less than the count.
        panel->moveCaretTo(notes.characterCount() - 1);
        editor->ensureCursorVisible();
        // Guards the premise: if the notes had not scrolled, the test would not show what happens
        // at their end.
        QVERIFY(editor->verticalScrollBar()->value() > 0);
        // Lets the event loop run briefly so that work queued by the scrolling is done before
        // anything is measured.
        QTest::qWait(20);

        // Brings the microphone into the coordinates of the editor's viewport by way of the
        // window, the same system in which cursorRect() answers. Comparing rectangles from two
        // systems would give meaningless overlaps.
        const QRect micArea(editor->viewport()->mapFrom(&window, mic->mapTo(&window, QPoint())), mic->size());
        const QFontMetrics metrics(editor->font());
        int seen = 0;
        // Stops before the closing separator, which is not a character of the notes.
        for (int position = 0; position + 1 < notes.characterCount(); ++position) {
            QTextCursor cursor(&notes);
            cursor.setPosition(position);
            const QRect caret = editor->cursorRect(cursor);
            const QChar character = notes.characterAt(position);
            // cursorRect() gives a thin caret, so the width comes from the font's advance for the
            // character. Without it a glyph could reach under the microphone while its caret
            // stayed clear.
            const QRect glyph(caret.left(), caret.top(), metrics.horizontalAdvance(character), caret.height());
            // Clipped to the viewport, because characters scrolled out of view may lie anywhere
            // without being covered.
            const QRect shown = glyph.intersected(editor->viewport()->rect());
            if (shown.isEmpty())
                continue;
            ++seen;
            QVERIFY2(!shown.intersects(micArea),
                     qPrintable(QStringLiteral("「%1」 at %2 lies under the microphone").arg(character).arg(position)));
        }
        // Keeps the loop from passing with nothing checked, as it would if all the rectangles fell
        // outside the viewport.
        QVERIFY(seen > 100);
    }

    // Found by fuzzing: a planet entry without "gong" was read past the end of its map.
    void recordOfAPlanetWithoutPalace()
    {
        // Goes through ChartReader::parse, so the record gets the chart in the form the reader
        // produces and not as a Json literal.
        const Json chart = ChartReader::parse(ChartFixtures::text(QStringLiteral("chart_planet_without_gong.json")));
        // A fixed date keeps the output independent of the day the test runs.
        const QString html = PiduanRecord::buildHtmlContent(PiduanRecord::birthBlock(&chart), QStringLiteral("注"), {},
                                                            &chart, QDate(2026, 1, 2));
        QVERIFY(html.contains(QStringLiteral("<p>注</p>")));
        // The closing tags at the very end show that the document was built through to its last
        // part after the incomplete planet.
        QVERIFY(html.endsWith(QStringLiteral("</body></html>\n")));
        QVERIFY(PiduanRecord::buildFullText(&chart, QStringLiteral("注")).contains(QStringLiteral("\n注\n")));
    }

    // User and backend texts cannot break out of the document, and the exported names cannot
    // leave the export folder.
    void documentEscapesEveryText()
    {
        Json chart = recordChart();
        // The name carries characters that matter to HTML and characters that matter to paths, so
        // the same value serves the escaping checks and the file name checks below.
        chart["basic_info"]["name"] = "a<b & \"c\"/d:e";
        chart["basic_info"]["location"] = "<script>x</script>";
        chart["planets"][0]["xiu"] = "井&";
        // The same name, 天<官>, appears in both tables for the Sun, while 文"星 is in the second
        // alone. This sets up the check that the first is listed once and the second still
        // appears.
        chart["shensha"] = Json{{"shiyi_huayao", {{"天<官>", "太阳"}}}, {"huayao", {{"太阳", {"天<官>", "文\"星"}}}}};
        const QString notes = QStringLiteral("甲 < 乙 & \"丙\"\n\n丁");
        // The third argument is left empty, so no chart image is embedded; the check for
        // data:image/png further down relies on it.
        const QString html = PiduanRecord::buildHtmlContent(chart["basic_info"], notes, {}, &chart,
                                                            QDate(2026, 1, 2));
        QVERIFY(html.contains(QStringLiteral("<tr><td class=\"l\">姓名</td><td>a&lt;b &amp; &quot;c&quot;/d:e</td></tr>\n")));
        QVERIFY(html.contains(QStringLiteral("<td>&lt;script&gt;x&lt;/script&gt;</td>")));
        QVERIFY(!html.contains(QStringLiteral("<script>")));
        QVERIFY(html.contains(QStringLiteral("井&amp; 5.5°")));
        // Each non-empty line becomes its own paragraph and the blank line between them a break,
        // with the escaping applied inside the paragraphs.
        QVERIFY(html.contains(QStringLiteral("<div class=\"box\">\n<p>甲 &lt; 乙 &amp; &quot;丙&quot;</p>\n<br/>\n<p>丁</p>\n</div>\n")));
        // A name already in the first row is not repeated below it.
        QVERIFY(html.contains(QStringLiteral("background:#f0f4ff\">天&lt;官&gt;</td>")));
        QCOMPARE(html.count(QStringLiteral("天&lt;官&gt;")), 1);
        QVERIFY(html.contains(QStringLiteral("color:#888\">文&quot;星</td>")));
        QVERIFY(html.endsWith(QStringLiteral("由琼枢七政四余排盘系统生成  2026-01-02</div>\n</body></html>\n")));
        QVERIFY(!html.contains(QStringLiteral("data:image/png")));

        // The characters < " / and : each become one underscore, and none are merged: "c"/d:e
        // turns into _c__d_e. The ampersand and the spaces are kept.
        QCOMPARE(PiduanRecord::exportFileName(QStringLiteral("星盘_"), chart["basic_info"], QStringLiteral("png")),
                 QStringLiteral("星盘_a_b & _c__d_e.png"));
        // The line break, the slash and the backslash become underscores, so ..\n/x\y gives
        // ..__x_y. The dots stay, but with no separator left and a prefix in front they cannot
        // name a parent folder.
        QCOMPARE(PiduanRecord::exportFileName(QStringLiteral("批断记录_"), Json{{"name", "..\n/x\\y"}}, QStringLiteral("doc")),
                 QStringLiteral("批断记录_..__x_y.doc"));
        // A missing name gets the placeholder 未命名, while a name that is present but empty is kept
        // empty, as the next check shows.
        QCOMPARE(PiduanRecord::exportFileName(QStringLiteral("星盘_"), Json::object(), QStringLiteral("png")),
                 QStringLiteral("星盘_未命名.png"));
        QCOMPARE(PiduanRecord::exportFileName(QStringLiteral("星盘_"), Json{{"name", ""}}, QStringLiteral("png")),
                 QStringLiteral("星盘_.png"));
    }

    // The .doc and the .html are the same bytes, written into the private export folder and
    // handed to the share sheet; the chart image is drawn from the chart at twice its size.
    void exportsShareTheirFiles()
    {
        Session session(false);
        const Json chart = ChartFixtures::load(QStringLiteral("chart_natal.json"));
        StarChartWidget starChart(chartInputs(chart));
        QTextDocument notes;
        notes.setPlainText(QStringLiteral("木火通明 & <旺>"));
        // The panel asks for the star chart through a callback when it needs it, so starChart must
        // outlive the panel; it is declared first and so destroyed later.
        PanelPiduan panel(share(chart), &notes, [&starChart] { return &starChart; }, session.auth, nullptr);

        const QString folder = exportFolder();
        // The exports are awaited one after the other, and this order fixes the indexes 0, 1 and 2
        // used for the shared files below.
        TestAwait::await(panel._exportPng());
        QCOMPARE(panel.status(), QStringLiteral("已分享图片：") + folder + QStringLiteral("/星盘_李明.png"));
        TestAwait::await(panel._exportHtml());
        QCOMPARE(panel.status(), QStringLiteral("已分享：") + folder + QStringLiteral("/批断记录_李明.html"));
        TestAwait::await(panel._exportDocx());
        QCOMPARE(panel.status(), QStringLiteral("已分享：") + folder + QStringLiteral("/批断记录_李明.doc"));
        // After the last export the busy flag must be off and the button usable again, or the user
        // could not start another.
        QVERIFY(!panel.exporting());
        QVERIFY(panel.saveButton()->isEnabled());

        const auto &shared = m_platform->shareSheet->shared;
        QCOMPARE(shared.size(), 3);
        QCOMPARE(shared[0], std::make_pair(folder + QStringLiteral("/星盘_李明.png"), QStringLiteral("星盘图片")));
        QCOMPARE(shared[1], std::make_pair(folder + QStringLiteral("/批断记录_李明.html"), QStringLiteral("批断记录")));
        QCOMPARE(shared[2], std::make_pair(folder + QStringLiteral("/批断记录_李明.doc"), QStringLiteral("批断记录")));
        // The masked bits must all be clear: the group cannot read the folder, and others can
        // neither read nor write it.
        QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());

        // Loading with an explicit PNG format checks the content of the file and not just its
        // extension. The widget is never shown in this test, so the image cannot depend on a
        // visible window.
        const QImage png(shared[0].first, "PNG");
        QCOMPARE(png.size(), QSize(1800, 1800));
        QFile html(shared[1].first), doc(shared[2].first);
        QVERIFY(html.open(QIODevice::ReadOnly) && doc.open(QIODevice::ReadOnly));
        const QByteArray htmlBytes = html.readAll();
        QCOMPARE(doc.readAll(), htmlBytes);
        QVERIFY(htmlBytes.contains("<p>木火通明 &amp; &lt;旺&gt;</p>"));
        // iVBOR is how the PNG signature begins in base64, so the check wants real image data
        // after the prefix and not an empty source.
        QVERIFY(htmlBytes.contains("<div class=\"chart-img\"><img src=\"data:image/png;base64,iVBOR"));
        // These three bytes are the UTF-8 byte order mark, which the document must not begin with.
        QVERIFY(!htmlBytes.startsWith("\xEF\xBB\xBF"));
        // dir() of the folder's own path is its parent, so this looks for temporary files left
        // beside the export folder and not inside it.
        QCOMPARE(QFileInfo(folder).dir().entryList({QStringLiteral("*.tmp*")}, QDir::Files), QStringList());
    }

    // The file lands in the user's Documents whatever the desktop can do with it, and the status
    // says where; a name too long for the file system is cut short, its extension kept.
    void exportsTellWhereTheFileIs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("status");
        const QString shown = QStringLiteral("已分享：%1");
        const QString notShown = QStringLiteral("已保存到 %1，无法打开所在文件夹");
        // The %1 in the status is filled with the full path by the test, so a row gives the file
        // name once and the sentence around it separately.
        QTest::newRow("document, folder shown") << "html" << true << "李明" << "批断记录_李明.html" << shown;
        QTest::newRow("document, no file manager") << "html" << false << "李明" << "批断记录_李明.html" << notShown;
        QTest::newRow("Word, no file manager") << "doc" << false << "李明" << "批断记录_李明.doc" << notShown;
        QTest::newRow("image, no file manager") << "png" << false << "李明" << "星盘_李明.png"
                                                << QStringLiteral("已保存到 %1，无法打开所在文件夹");
        QTest::newRow("image, folder shown") << "png" << true << "李明" << "星盘_李明.png"
                                             << QStringLiteral("已分享图片：%1");
        // 248 bytes leave QSaveFile room for its ".XXXXXX" within the 255 a name may take.
        QTest::newRow("100 Chinese characters") << "html" << true << QString(100, u'长')
                                                << "批断记录_" + QString(76, u'长') + ".html" << shown;
        // Each of these characters takes 4 bytes in UTF-8 and two QChars: 13 + 57 × 4 + 4 = 245.
        // The remaining 3 bytes stay unused, because the cut may not split a character or its
        // surrogate pair.
        QTest::newRow("characters beyond the BMP") << "doc" << false << QString("𠀀").repeated(100)
                                                   << "批断记录_" + QString("𠀀").repeated(57) + ".doc" << notShown;
        // Reaches the limit exactly: 7 bytes of prefix, 79 × 3 = 237 of name and 4 of extension
        // make 248.
        QTest::newRow("long image name") << "png" << true << QString(90, u'长')
                                         << "星盘_" + QString(79, u'长') + ".png" << QStringLiteral("已分享图片：%1");
    }

    void exportsTellWhereTheFileIs()
    {
        QFETCH(QString, kind);
        QFETCH(bool, opens);
        QFETCH(QString, name);
        QFETCH(QString, fileName);
        QFETCH(QString, status);
        Json chart = ChartFixtures::load(QStringLiteral("chart_natal.json"));
        // Must be set before the chart is shared, since both the widget and the panel take copies.
        chart["basic_info"]["name"] = JsonText::toStd(name);
        Session session(false);
        StarChartWidget starChart(chartInputs(chart));
        QTextDocument notes;
        notes.setPlainText(QStringLiteral("财星有气。"));
        PanelPiduan panel(share(chart), &notes, [&starChart] { return &starChart; }, session.auth, nullptr);
        // Decides whether the fake desktop manages to show the file. It is set after the panel is
        // built but before the export that asks.
        m_platform->shareSheet->opens = opens;

        if (kind == u"png")
            TestAwait::await(panel._exportPng());
        else if (kind == u"doc")
            TestAwait::await(panel._exportDocx());
        else
            TestAwait::await(panel._exportHtml());

        const QString path = exportFolder() + QLatin1Char('/') + fileName;
        QCOMPARE(panel.status(), status.arg(path));
        // An implication: a status that claims 已分享 is acceptable only where the desktop could open
        // the file.
        QVERIFY(!panel.status().contains(QStringLiteral("已分享")) || opens);
        // Exactly one file under the shortened name, so nothing temporary and no second copy stays
        // in the folder.
        QCOMPARE(QDir(exportFolder()).entryList(QDir::Files), QStringList{fileName});
        QVERIFY(QFileInfo(path).size() > 0);
        // The share sheet is asked even in the rows where it fails. value(0) gives an empty pair
        // if nothing was shared, so the comparison fails without reading past the list.
        QCOMPARE(m_platform->shareSheet->shared.value(0).first, path);
    }

    // Without a drawn chart the image cannot be made, while the documents go without it.
    void exportsWithoutChartImage()
    {
        Session session(false);
        QTextDocument notes;
        // The callback exists but returns null, which stands for a chart that has not been drawn.
        PanelPiduan panel(share(recordChart()), &notes, [] { return nullptr; }, session.auth, nullptr);
        TestAwait::await(panel._exportHtml());
        QCOMPARE(panel.status(), QStringLiteral("请先输入批断内容"));
        // The notes are still empty here, yet the status speaks of the chart: the image export
        // does not depend on notes, unlike the documents.
        TestAwait::await(panel._exportPng());
        QCOMPARE(panel.status(), QStringLiteral("星盘未渲染，无法截图"));
        notes.setPlainText(QStringLiteral("甲"));
        TestAwait::await(panel._exportHtml());
        QCOMPARE(panel.status(), QStringLiteral("已分享：") + exportFolder() + QStringLiteral("/批断记录_张三.html"));
        // One entry shows that the two refused exports before it shared nothing.
        QCOMPARE(m_platform->shareSheet->shared.size(), 1);
        QVERIFY(!readText(m_platform->shareSheet->shared[0].first).contains(QStringLiteral("chart-img\"><img")));
    }

    // Signed out, 保存至星案 asks for a sign-in; cancelling it stores nothing and says nothing.
    void saveCancelledAtSignIn()
    {
        Session session(false);
        QWidget window;
        window.resize(800, 600);
        QTextDocument notes;
        notes.setPlainText(QStringLiteral("甲"));
        auto *panel = new PanelPiduan(share(recordChart()), &notes, {}, session.auth, nullptr, &window);
        window.show();
        // The first entry of the button's menu is the one that saves to the archive. Reordering
        // the menu would break this test and the overwrite test, which also relies on position 0.
        panel->saveButton()->menu()->actions().at(0)->trigger();
        QTRY_VERIFY(window.findChild<LoginDialog *>());
        window.findChild<LoginDialog *>()->finish(LoginDialog::closed);
        QTRY_VERIFY(!window.findChild<LoginDialog *>());
        // Gives work queued by the closed dialog a chance to run, so that a late status message
        // would be seen by the next check.
        QCoreApplication::processEvents();
        QCOMPARE(panel->status(), QString());
        // No user id is set, so this reads the store that belongs to nobody signed in.
        ArchiveService archive;
        QCOMPARE(TestAwait::await(archive.getAll()).size(), std::size_t(0));
    }

    // A new case takes the chart's fields in their order, its own time zone included; saving
    // again with the same name and time changes only that case's notes.
    void saveCreatesThenUpdates()
    {
        Session session(true);
        QTextDocument notes;
        // The blanks around the text must not be stored: the case is expected to hold 初断.
        notes.setPlainText(QStringLiteral(" 初断 "));
        PanelPiduan panel(share(recordChart()), &notes, {}, session.auth, nullptr);
        // Awaits the coroutine directly, so no dialog can be answered here; neither save is
        // expected to ask anything.
        TestAwait::await(panel._saveRecord());
        QCOMPARE(panel.status(), QStringLiteral("保存成功"));

        ArchiveService archive;
        // A separate service with the same id reads what the panel wrote, so the check goes
        // through the store and not through the panel's own state.
        archive.setUserId(7);
        auto cases = TestAwait::await(archive.getAll());
        QCOMPARE(cases.size(), std::size_t(1));
        QStringList keys;
        for (const auto &item : cases[0].items())
            keys << QString::fromStdString(item.key());
        // Compares the order as well as the names of the first 13 keys; further keys may follow
        // them without failing the test.
        QCOMPARE(keys.mid(0, 13), (QStringList{"name", "sex", "time", "country", "city", "district", "latitude",
                                               "longitude", "timezone", "pingzhu", "astronomyMeta",
                                               "astronomySnapshot", "chartDomains"}));
        QVERIFY(cases[0]["name"] == Json("张三"));
        QVERIFY(cases[0]["sex"] == Json("female"));
        // Joined from solar_date and solar_time with seconds added: 1990-06-15 and 08:30 give
        // 1990-06-15 08:30:00. Together with the name this text identifies the case on the next
        // save.
        QVERIFY(cases[0]["time"] == Json("1990-06-15 08:30:00"));
        QVERIFY(cases[0]["city"] == Json("北京"));
        // The chart holds the coordinates as the texts "39.9" and "116.4"; the case must hold them
        // as numbers.
        QVERIFY(cases[0]["latitude"] == Json(39.9));
        QVERIFY(cases[0]["longitude"] == Json(116.4));
        QVERIFY(cases[0]["timezone"] == Json(-5));
        QVERIFY(cases[0]["pingzhu"] == Json("初断"));

        notes.setPlainText(QStringLiteral("复断"));
        TestAwait::await(panel._saveRecord());
        QCOMPARE(panel.status(), QStringLiteral("保存成功"));
        cases = TestAwait::await(archive.getAll());
        // The count stays at one: the second save found the case by name and time instead of
        // adding another.
        QCOMPARE(cases.size(), std::size_t(1));
        QVERIFY(cases[0]["pingzhu"] == Json("复断"));
        QVERIFY(cases[0]["timezone"] == Json(-5));
        QVERIFY(!panel.saving());
    }

    void saveRefusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<bool>("profileLoads");
        QTest::addColumn<QString>("status");
        // The first two rows are fully signed in, so their refusals come from the notes and the
        // name and not from the account.
        QTest::newRow("blank notes") << "张三" << " \n " << true << "请先输入批断内容";
        QTest::newRow("blank name") << "  " << "甲" << true << "未保存：命盘没有姓名，无法关联星案中的案例";
        // Signed in, but the profile with the user's id never came: no store is the user's.
        QTest::newRow("no profile") << "张三" << "甲" << false << "未保存：账户信息未能加载，请在星案中重试";
    }

    void saveRefusals()
    {
        QFETCH(QString, name);
        QFETCH(QString, notes);
        QFETCH(bool, profileLoads);
        QFETCH(QString, status);
        Session session(profileLoads);
        if (!profileLoads) {
            // The route is registered again with a 503 before any profile request, and this answer
            // replaces the good one from the constructor. The token is then applied without the
            // login call.
            session.backend.on("GET", "/api/v1/user/profile", Reply::json({{"detail", "维护中"}}, 503));
            TestAwait::await(session.auth.applyNewToken(QStringLiteral("tok-notes")));
            TestAwait::await(session.auth.refreshProfile());
            // Confirms the state the row is about: a token is held although the profile failed.
            // Without one, the save would stop at the sign-in instead.
            QVERIFY(session.auth.token());
        }
        Json chart = recordChart();
        chart["basic_info"]["name"] = JsonText::toStd(name);
        QTextDocument document;
        document.setPlainText(notes);
        PanelPiduan panel(share(chart), &document, {}, session.auth, nullptr);
        TestAwait::await(panel._saveRecord());
        QCOMPARE(panel.status(), status);
        // Looks into the store of user 7, that of user 0 and the one without an id, because a
        // refused save must not end up under a fallback id either.
        for (const std::optional<qint64> user : {std::optional<qint64>(7), std::optional<qint64>(0), std::optional<qint64>()}) {
            ArchiveService archive;
            archive.setUserId(user);
            QCOMPARE(TestAwait::await(archive.getAll()).size(), std::size_t(0));
        }
    }

    // Notes written for one person, saved with another person's chart whose stored case holds
    // notes of its own: 确认覆盖 first. Notes loaded from that case and edited replace it
    // without a question.
    void savingOverOtherNotesAsksFirst_data()
    {
        // loadedFrom is the text the notes were marked as loaded with, empty for notes never
        // loaded. An empty answer means that no question is expected.
        QTest::addColumn<QString>("loadedFrom");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("status");
        QTest::newRow("replace") << "" << "覆盖" << "甲的批断" << "保存成功";
        QTest::newRow("cancel") << "" << "取消" << "乙的旧批断" << "";
        // Notes loaded from some case are not enough to skip the question: 丙的批断 differs from the
        // stored 乙的旧批断, so the panel still asks.
        QTest::newRow("notes of another case") << "丙的批断" << "覆盖" << "甲的批断" << "保存成功";
        QTest::newRow("the case's own notes") << "乙的旧批断" << "" << "甲的批断" << "保存成功";
    }

    void savingOverOtherNotesAsksFirst()
    {
        QFETCH(QString, loadedFrom);
        QFETCH(QString, answer);
        QFETCH(QString, kept);
        QFETCH(QString, status);
        Session session(true);
        const Json chart = recordChart();
        const Json &birth = chart["basic_info"];
        ArchiveService archive;
        archive.setUserId(7);
        // Seeds the case with the chart's own name and time, the pair that a save matches on. Its
        // time zone is 8 while the chart says -5, so the match does not hang on the offset.
        TestAwait::await(archive.save(PiduanRecord::newCaseFields(birth, QStringLiteral("张三"),
                                                                  PiduanRecord::caseTime(birth), Json(8),
                                                                  QStringLiteral("乙的旧批断"))));
        QWidget window;
        window.resize(800, 600);
        QTextDocument notes;
        if (!loadedFrom.isEmpty()) {
            notes.setPlainText(loadedFrom);
            // Marks the current text as the stored one, so it must come after that text is set and
            // before the edit below. The mark has to survive the edit for the last row to save
            // without a question.
            NotesFiling::markStored(&notes);
        }
        notes.setPlainText(QStringLiteral("甲的批断"));
        auto *panel = new PanelPiduan(share(chart), &notes, {}, session.auth, nullptr, &window);
        window.show();
        panel->saveButton()->menu()->actions().at(0)->trigger();
        if (!answer.isEmpty()) {
            QDialog *dialog = nullptr;
            QTRY_VERIFY((dialog = window.findChild<QDialog *>()) != nullptr);
            QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("MessageDialogTitle"))->text(), QStringLiteral("确认覆盖"));
            QPushButton *button = nullptr;
            for (QPushButton *candidate : dialog->findChildren<QPushButton *>())
                button = candidate->text() == answer ? candidate : button;
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        // Saving ends after the dialog closes, on the cancelled path too, so the status and the
        // store are read only once the flag is off.
        QTRY_VERIFY(!panel->saving());
        QCOMPARE(panel->status(), status);
        const std::vector<ArchiveRecord> cases = TestAwait::await(archive.getAll());
        // Replacing must change the existing case, and cancelling must leave it; neither may add a
        // second one.
        QCOMPARE(cases.size(), std::size_t(1));
        QCOMPARE(JsonText::textOf(cases[0]["pingzhu"]), kept);
    }

    // The backend may call the Sun 日 or 太阳 and the Moon 月, 太阴 or 月亮, and a woman
    // "female" or 女: the copied record, the document and the saved case find them under every
    // spelling, and read one gender from one word, a word they do not know counting as male.
    void spellingsOfTheBackend_data()
    {
        QTest::addColumn<QString>("sun");
        QTest::addColumn<QString>("moon");
        QTest::addColumn<QString>("gender");
        QTest::addColumn<bool>("female");
        QTest::newRow("日 月 female") << "日" << "月" << "female" << true;
        QTest::newRow("太阳 太阴 女") << "太阳" << "太阴" << "女" << true;
        QTest::newRow("太阳 月亮 male") << "太阳" << "月亮" << "male" << false;
        QTest::newRow("日 太阴 男") << "日" << "太阴" << "男" << false;
        // This row and those after it fix the rule for unknown words: matching is exact, so F and
        // Female with a capital count as male just like 1, 0 and an empty text.
        QTest::newRow("M") << "日" << "月" << "M" << false;
        QTest::newRow("F") << "日" << "月" << "F" << false;
        QTest::newRow("1") << "日" << "月" << "1" << false;
        QTest::newRow("0") << "日" << "月" << "0" << false;
        QTest::newRow("Female") << "日" << "月" << "Female" << false;
        QTest::newRow("empty") << "日" << "月" << "" << false;
    }

    void spellingsOfTheBackend()
    {
        QFETCH(QString, sun);
        QFETCH(QString, moon);
        QFETCH(QString, gender);
        QFETCH(bool, female);
        Json chart = recordChart();
        chart["basic_info"]["gender"] = JsonText::toStd(gender);
        chart["planets"][0]["name"] = JsonText::toStd(sun);
        chart["planets"][1]["name"] = JsonText::toStd(moon);
        chart["planets"].push_back({{"name", "水"}, {"gong", "丑"}});
        // Keyed by the spelling under test, so 天荫 reaches the document only if this table is
        // looked up under the Moon's other names as well.
        chart["shensha"] = Json{{"huayao", {{JsonText::toStd(moon), {"天荫"}}}}};
        Session session(true);
        QTextDocument notes;
        notes.setPlainText(QStringLiteral("甲"));
        PanelPiduan panel(share(chart), &notes, [] { return nullptr; }, session.auth, nullptr);

        QTest::mouseClick(panel.copyButton(), Qt::LeftButton);
        QTRY_COMPARE(panel.status(), QStringLiteral("已复制到剪贴板（含命主信息）"));
        const QString record = m_platform->clipboard->copied;
        // The record prints 日 and 月 whatever the chart called them, so these expected lines are
        // the same for all rows.
        QVERIFY(record.contains(QStringLiteral("  日：兄弟宫 5.00°  井 5.5°  [速 旺]\n")));
        QVERIFY(record.contains(QStringLiteral("  月：子 1.00°  女 2.00°  \n")));
        // Only the Sun and the Moon have more than one spelling: 水 is no name of 水星 here.
        QVERIFY(record.contains(QStringLiteral("  水：-\n")));
        QVERIFY(record.contains(QStringLiteral("  性别：") + (female ? QStringLiteral("女") : QStringLiteral("男"))));

        TestAwait::await(panel._exportHtml());
        QCOMPARE(panel.status(), QStringLiteral("已分享：") + m_platform->shareSheet->shared.value(0).first);
        const QString html = readText(m_platform->shareSheet->shared.value(0).first);
        QVERIFY(html.contains(QStringLiteral("<tr><td class=\"l\">性别</td><td>")
                              + (female ? QStringLiteral("女") : QStringLiteral("男"))));
        // The title line is checked besides the table row, since both must draw the same gender
        // from the one word.
        QVERIFY(html.contains(QStringLiteral("color:#555;\">") + (female ? QStringLiteral("坤造") : QStringLiteral("乾造"))
                              + QStringLiteral("</p>")));
        QVERIFY(html.contains(QStringLiteral("font-weight:600;padding:4px\">月</td><td style=\"text-align:center;padding:4px\">子")));
        QVERIFY(html.contains(QStringLiteral("天荫")));

        TestAwait::await(panel._saveRecord());
        QCOMPARE(panel.status(), QStringLiteral("保存成功"));
        ArchiveService archive;
        archive.setUserId(7);
        const auto cases = TestAwait::await(archive.getAll());
        QCOMPARE(cases.size(), std::size_t(1));
        // The case stores the normalised English word and not the chart's spelling: 女 is saved as
        // female, and M as male.
        QVERIFY(cases[0]["sex"] == Json(female ? "female" : "male"));
    }

    // Reals from the chart that the record writes as whole numbers: a value no integer can hold
    // (texts read as numbers, too large a real) counts as missing.
    void numbersWithoutAWholePart_data()
    {
        // JSON has no literal for infinity or NaN, so these can come only as texts that read as
        // such numbers. 1e300 is a valid JSON number far beyond the 9.2e18 of a 64-bit integer,
        // and converting it to one is undefined in C++.
        QTest::addColumn<QString>("value"); // JSON text
        QTest::addColumn<QString>("periodLine");
        // A text is written as it came; only numbers become whole numbers.
        QTest::newRow("\"inf\"") << R"("inf")" << "    1997  inf岁  癸未\n";
        QTest::newRow("\"nan\"") << R"("nan")" << "    1997  nan岁  癸未\n";
        // A number without a whole part leaves its place empty, so 岁 stands alone after the
        // blanks, while the two text rows keep their word.
        QTest::newRow("1e300") << "1e300" << "    1997  岁  癸未\n";
        QTest::newRow("-1e300") << "-1e300" << "    1997  岁  癸未\n";
    }

    void numbersWithoutAWholePart()
    {
        QFETCH(QString, value);
        QFETCH(QString, periodLine);
        const Json number = Json::parse(value.toStdString());
        Json chart = recordChart();
        // The same value goes into three fields because each has its own way out: the age drops
        // its years, the period prints as the row says, and the time zone falls back.
        chart["dongwei"]["chuxian_age"] = number;
        chart["dayun"]["list"][0]["start_age"] = number;
        chart["basic_info"]["timezone"] = number;
        const QString record = PiduanRecord::buildFullText(&chart, QStringLiteral("甲"));
        // Only the 4 months are left of 7年4个月: the part for the years disappears with its unit
        // instead of showing 0年.
        QVERIFY2(record.contains(QStringLiteral("  童限：4个月  出限 1997\n")), qPrintable(record));
        QVERIFY2(record.contains(periodLine), qPrintable(record));
        // The case made from the chart takes the offset of basic, then 8.
        QVERIFY(PiduanRecord::chartTimezone(&chart) == Json(8));
        // basic_info still holds the unusable offset, so this shows that the search goes on to
        // basic and takes 5.5, with its fraction, before it settles for 8.
        chart["basic"] = {{"timezone", 5.5}};
        QVERIFY(PiduanRecord::chartTimezone(&chart) == Json(5.5));
    }

    // A chart without an offset of its own is stored at UTC+8.
    void timezoneOfTheChart()
    {
        // No chart at all is a valid argument and gives the default.
        QVERIFY(PiduanRecord::chartTimezone(nullptr) == Json(8));
        const Json basicOnly = Json{{"basic", {{"timezone", 5.5}}}};
        QVERIFY(PiduanRecord::chartTimezone(&basicOnly) == Json(5.5));
        const Json none = Json{{"basic_info", {{"name", "x"}}}};
        QVERIFY(PiduanRecord::chartTimezone(&none) == Json(8));
        // A birth without a time of day is stored at noon, so the case still gets a complete date
        // and time to be matched by.
        QCOMPARE(PiduanRecord::caseTime(Json{{"solar_date", "2000-01-02"}}), QStringLiteral("2000-01-02 12:00:00"));
    }
};

QIONGSHU_TEST(PanelPiduanTest);

#include "panel_piduan_test.moc"
