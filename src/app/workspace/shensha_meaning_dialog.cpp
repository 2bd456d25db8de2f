/*
 * Picks a text for each name from a built-in or a loaded table, and lists names and texts in a
 * scrolling dialog. meaningsFor() chooses the table by the source setting and leaves the fallback
 * to the built-in one to ShenshaMeanings. The dialog does its work in the constructor: it takes
 * the measures from the window width, sizes the name column by them, and builds one block per name
 * with the text textFor() gives. The measures are not taken again later, so another window width
 * shows only in a new dialog.
 */
#include "workspace/shensha_meaning_dialog.h"

#include "chart/chart_reader.h"
#include "theme/app_theme.h"
#include "ui/panel_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Every name the client knows, in the order of their sorted list.
constexpr const char *kDefaultNames[] = {
    "七煞", "三刑", "三台", "丧门", "五鬼", "亡神", "伏尸", "八座", "六害", "剑锋", "劫杀", "勾神", "勾绞",
    "华盖", "卒暴", "卦气", "卷舌", "吊客", "吞陷", "咸池", "唐符", "囚狱", "国印", "地丧", "地杀", "地耗",
    "地解", "地雌", "大杀", "大耗", "天乙", "天厄", "天厨", "天哭", "天喜", "天德", "天杀", "天狗", "天空",
    "天耗", "天解", "天贵", "天雄", "太岁", "太阳", "太阴", "孤虚", "孤辰", "学堂", "官符", "官贵", "寡宿",
    "将星", "小耗", "岁合", "岁殿", "岁破", "岁驾", "年煞", "年符", "披头", "披麻", "指背", "擎天", "文昌",
    "斗杓", "晦气", "暴败", "月廉", "月德", "月杀", "月煞", "月空", "月符", "板鞍", "桃花", "死符", "注受",
    "流霞", "浮沉", "游奕", "灾杀", "玉堂", "玉贵", "病符", "白虎", "的杀", "破碎", "禄勋", "福德", "福星",
    "福贵", "空亡", "穿心", "紫微", "红艳", "红鸾", "绞杀", "羊刃", "蓦越", "血刃", "解神", "豹尾", "贯索",
    "阑干", "飞刃", "飞廉", "飞符", "驿马", "黄幡", "龙德",
};

// The 澹岩 reading covers a subset of them.
constexpr const char *kDanyanNames[] = {
    "七煞", "三刑", "三台", "丧门", "五鬼", "亡神", "伏尸", "八座", "六害", "剑锋", "劫杀", "勾神", "勾绞",
    "华盖", "卷舌", "吊客", "咸池", "唐符", "国印", "地杀", "地解", "地雌", "大耗", "天乙", "天厄", "天厨",
    "天哭", "天喜", "天德", "天杀", "天狗", "天空", "天解", "天雄", "太岁", "太阳", "孤辰", "官符", "寡宿",
    "将星", "小耗", "岁殿", "岁破", "岁驾", "年煞", "披头", "擎天", "文昌", "斗杓", "暴败", "月德", "月杀",
    "月煞", "板鞍", "死符", "注受", "流霞", "浮沉", "游奕", "灾杀", "玉堂", "病符", "白虎", "的杀", "破碎",
    "禄勋", "空亡", "穿心", "紫微", "红艳", "红鸾", "羊刃", "蓦越", "血刃", "豹尾", "贯索", "阑干", "飞廉",
    "驿马", "黄幡",
};

// Walks the names, not the texts, so the table has an entry for each listed name and an empty text
// where `texts` has none. A text whose name is missing from the list never reaches the table, so a
// new text needs its name in the list too.
NameTexts tableOf(const auto &names, const QHash<QString, QString> &texts)
{
    NameTexts table;
    for (const char *name : names) {
        const QString key = QString::fromUtf8(name);
        table.insert(key, texts.value(key));
    }
    return table;
}

} // namespace

const NameTexts &ShenshaMeaningRules::builtInDefault()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const NameTexts table = tableOf(
        kDefaultNames, {
                           {QStringLiteral("唐符"), QStringLiteral("主职权")},
                           {QStringLiteral("天德"), QStringLiteral("主一生吉利")},
                           {QStringLiteral("空亡"), QStringLiteral("阳年空阳宫，阴年空阴宫")},
                           {QStringLiteral("太阳"), QStringLiteral("主男泰女否")},
                           {QStringLiteral("太阴"), QStringLiteral("主女泰男否")},
                       });
    return table;
}

const NameTexts &ShenshaMeaningRules::builtInDanyan()
{
    static const NameTexts table = tableOf(
        kDanyanNames,
        {
            {QStringLiteral("天解"), QStringLiteral("化解凶灾兴善事。")},
            {QStringLiteral("伏尸"),
             QStringLiteral("1.入命限，主脓血，烧烫伤，风寒之灾，妇人损胎。\n2.守身宫半身不遂。")},
        });
    return table;
}

NameTexts ShenshaMeaningRules::_getDefaultMeanings(const Json *loaded)
{
    // A null pointer becomes an empty document here, so that the reader has one path for "nothing
    // loaded" and for a loaded document.
    const ShenshaMeanings meanings = ShenshaMeanings::read(loaded ? *loaded : Json());
    return meanings.defaultMeaningsOr(builtInDefault());
}

NameTexts ShenshaMeaningRules::_getDanyanMeanings(const Json *loaded)
{
    const ShenshaMeanings meanings = ShenshaMeanings::read(loaded ? *loaded : Json());
    return meanings.danyanOr(builtInDanyan());
}

NameTexts ShenshaMeaningRules::meaningsFor(const QString &source, const Json *loaded)
{
    // Only the exact code "danyan" selects the second table; an empty or unknown source gets the
    // default one.
    return source == QLatin1String("danyan") ? _getDanyanMeanings(loaded)
                                             : _getDefaultMeanings(loaded);
}

QString ShenshaMeaningRules::textFor(const NameTexts &meanings, const QString &name)
{
    // An entry with an empty text counts as no entry. The built-in tables hold many of these, and
    // without the second test their names would stand beside a blank.
    const std::optional<QString> text = meanings.value(name);
    return text && !text->isEmpty() ? *text : QStringLiteral("暂无释义");
}

ShenshaMeaningRules::Measures ShenshaMeaningRules::measuresFor(int windowWidth)
{
    // The limit itself is narrow: 600 gives the 280 wide content, 601 the 560 wide one. The values
    // follow the order of the fields in Measures.
    if (windowWidth > 600)
        return Measures{560, 14, 18, 20, 4};
    return Measures{280, 10, 14, 12, 2};
}

int ShenshaMeaningRules::nameColumnWidth(const QStringList &names, const Measures &measures)
{
    // Starts at 0, so an empty list gives a column of 8. With two-character names the wide
    // measures give 2 × 18 + 8 = 44 and the narrow ones 2 × 14 + 8 = 36.
    qsizetype longest = 0;
    for (const QString &name : names)
        longest = std::max(longest, name.size());
    return int(longest) * measures.perCharacter + 8;
}

// The name column is worked out from m_measures, so that member has to stay declared before
// m_nameColumn: members are initialised in the order of their declaration.
ShenshaMeaningDialog::ShenshaMeaningDialog(const QStringList &names, const NameTexts &meanings,
                                           int windowWidth, QWidget *parent)
    : QDialog(parent)
    , m_measures(ShenshaMeaningRules::measuresFor(windowWidth))
    , m_nameColumn(ShenshaMeaningRules::nameColumnWidth(names, m_measures))
{
    setObjectName(QStringLiteral("ShenshaMeaningDialog"));
    // The dialog deletes itself when closed, so it must be created with new, and a caller must not
    // use its pointer after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(names.join(QStringLiteral("、")));
    const ThemeData &theme = AppTheme::currentTheme();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(m_measures.margin, m_measures.margin, m_measures.margin,
                              m_measures.margin);
    QScrollArea *scroll = PanelParts::transparentScroll(this);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("ShenshaMeaningBody"));
    // The fixed width makes the word wrap of the texts predictable; only the height grows with the
    // list, and the scroll area takes that up.
    body->setFixedWidth(m_measures.contentWidth);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(m_measures.gapBelow);

    // Line height 1.5 through the paragraph's line spacing.
    const auto paragraph = [&](const QString &text, int weight) {
        QLabel *label = PanelParts::textLabel(text, theme.bodyLarge, m_measures.fontSize, weight);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The division is whole: size 14 gives 3 above and below, size 10 gives 2.
        label->setContentsMargins(0, m_measures.fontSize / 4, 0, m_measures.fontSize / 4);
        return label;
    };
    // A screen reader names the dialog by the names and reads the meanings as its description.
    QStringList described;
    for (const QString &name : names) {
        const QString meaning = ShenshaMeaningRules::textFor(meanings, name);
        described << name + QStringLiteral("：") + meaning;
        // There is always a first piece, since a text without a line break comes back whole. The
        // built-in 伏尸 text gives two: the first goes beside the name, the second on a line of its
        // own below.
        const QStringList pieces = meaning.split(QLatin1Char('\n'));
        auto *block = new QWidget(body);
        auto *lines = new QVBoxLayout(block);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(0);
        auto *first = new QHBoxLayout;
        // No gap between name and text, so that the text starts exactly at m_nameColumn, where the
        // indented lines below start as well.
        first->setSpacing(0);
        QLabel *nameLabel = paragraph(name, QFont::DemiBold);
        nameLabel->setObjectName(QStringLiteral("ShenshaName"));
        nameLabel->setFixedWidth(m_nameColumn);
        // Undoes the wrap that paragraph() turned on; a name stays on one line in its fixed
        // column.
        nameLabel->setWordWrap(false);
        first->addWidget(nameLabel, 0, Qt::AlignTop);
        QLabel *firstText = paragraph(pieces.first(), QFont::Normal);
        firstText->setObjectName(QStringLiteral("ShenshaText"));
        first->addWidget(firstText, 1);
        lines->addLayout(first);
        for (qsizetype i = 1; i < pieces.size(); ++i) {
            QLabel *more = paragraph(pieces.at(i), QFont::Normal);
            more->setObjectName(QStringLiteral("ShenshaText"));
            // Keeps the further lines under the first text rather than under the name.
            more->setIndent(m_nameColumn);
            lines->addWidget(more);
        }
        column->addWidget(block);
    }
    setAccessibleDescription(described.join(QLatin1Char('\n')));
    // Takes up spare height below the last block, so that a short list stays together at the top
    // instead of being spread out.
    column->addStretch(1);
    // The body was made without a parent; the scroll area becomes its owner here.
    scroll->setWidget(body);
    scroll->setMinimumWidth(m_measures.contentWidth + 4);
    outer->addWidget(scroll);
}
