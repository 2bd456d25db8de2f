/*
 * Corrects transcripts by replacing known mis-heard forms with the astrological terms they stand
 * for. The table holds the pairs, and correctVoiceText runs through a copy of it sorted by length,
 * one replacement pass per pair. Matching goes by characters alone, without regard to context.
 */
#include "voice/vocab.h"

#include <QList>

#include <algorithm>
#include <utility>

namespace VudezidVocab {

// The count is part of the type and repeated in the header, so a new pair means changing both. Too
// many pairs do not compile; too few leave null entries at the end.
const std::array<Correction, 97> corrections = {{
    {u"罗猴", u"罗睺"},     {u"罗喉", u"罗睺"},     {u"罗侯", u"罗睺"},     {u"洛侯", u"罗睺"},
    {u"落侯", u"罗睺"},     {u"罗丝", u"罗睺"},     {u"极度", u"计都"},     {u"几度", u"计都"},
    {u"季都", u"计都"},     {u"记录", u"计都"},     {u"寄都", u"计都"},     {u"几都", u"计都"},
    {u"月勃", u"月孛"},     {u"月博", u"月孛"},     {u"月伯", u"月孛"},     {u"月泊", u"月孛"},
    {u"月波", u"月孛"},     {u"约伯", u"月孛"},     {u"紫气", u"紫炁"},     {u"紫棋", u"紫炁"},
    {u"子奇", u"紫炁"},     {u"紫淇", u"紫炁"},     {u"紫麒", u"紫炁"},     {u"自弃", u"紫炁"},
    {u"水勃", u"水孛"},     {u"水博", u"水孛"},     {u"财博", u"财帛"},     {u"猜博", u"财帛"},
    {u"才帛", u"财帛"},     {u"钱包", u"财帛"},     {u"饥饿宫", u"疾厄宫"}, {u"吉厄宫", u"疾厄宫"},
    {u"急厄宫", u"疾厄宫"}, {u"及俄宫", u"疾厄宫"}, {u"前移宫", u"迁移宫"}, {u"欠一宫", u"迁移宫"},
    {u"千亿宫", u"迁移宫"}, {u"关路宫", u"官禄宫"}, {u"官路宫", u"官禄宫"}, {u"福的宫", u"福德宫"},
    {u"福得宫", u"福德宫"}, {u"明宫", u"命宫"},     {u"名宫", u"命宫"},     {u"宁宫", u"命宫"},
    {u"明公", u"命宫"},     {u"深宫", u"身宫"},     {u"申宫", u"身宫"},     {u"明度", u"命度"},
    {u"名度", u"命度"},     {u"深度", u"身度"},     {u"申度", u"身度"},     {u"明主", u"命主"},
    {u"名主", u"命主"},     {u"深主", u"身主"},     {u"申主", u"身主"},     {u"化要", u"化曜"},
    {u"化药", u"化曜"},     {u"话要", u"化曜"},     {u"画要", u"化曜"},     {u"神沙", u"神煞"},
    {u"神杀", u"神煞"},     {u"身煞", u"神煞"},     {u"升沙", u"神煞"},     {u"神砂", u"神煞"},
    {u"那音", u"纳音"},     {u"捺音", u"纳音"},     {u"辣音", u"纳音"},     {u"琼书", u"琼枢"},
    {u"穷书", u"琼枢"},     {u"琼舒", u"琼枢"},     {u"穹枢", u"琼枢"},     {u"同限", u"童限"},
    {u"铜线", u"童限"},     {u"童线", u"童限"},     {u"同陷", u"童限"},     {u"铜限", u"童限"},
    {u"大线", u"大限"},     {u"大陷", u"大限"},     {u"小线", u"小限"},     {u"小陷", u"小限"},
    {u"入妙", u"入庙"},     {u"落线", u"落陷"},     {u"洛陷", u"落陷"},     {u"落陷宫", u"落陷"},
    {u"流连", u"流年"},     {u"刘年", u"流年"},     {u"出线", u"出限"},     {u"出现", u"出限"},
    {u"入线", u"入限"},     {u"入现", u"入限"},     {u"交线", u"交限"},     {u"交现", u"交限"},
    {u"排班", u"排盘"},     {u"排版", u"排盘"},     {u"星班", u"星盘"},     {u"新版", u"星盘"},
    {u"兴盘", u"星盘"},
}};

} // namespace VudezidVocab

// 名宫在大线 becomes 命宫在大限: one pass turns 名宫 into 命宫, a later one 大线 into 大限. Text without a listed
// form comes back unchanged.
QString correctVoiceText(const QString &text)
{
    using Pair = std::pair<QString, QString>;
    // Built on the first call and kept, so the conversion and the sort happen once.
    static const QList<Pair> longestFirst = [] {
        QList<Pair> pairs;
        for (const VudezidVocab::Correction &correction : VudezidVocab::corrections)
            pairs.append({QString::fromUtf16(correction.heard), QString::fromUtf16(correction.term)});
        // Three-character forms such as 饥饿宫 come before the two-character ones. The sort is
        // stable, so forms of equal length keep the table's order and the outcome does not vary.
        std::stable_sort(pairs.begin(), pairs.end(), [](const Pair &a, const Pair &b) {
            return a.first.size() > b.first.size();
        });
        return pairs;
    }();

    QString corrected = text;
    // Each pass works on the result of the passes before it, so the order of the pairs can matter.
    for (const auto &[heard, term] : longestFirst)
        corrected.replace(heard, term);
    return corrected;
}
