/*
 * Supplies the two default shensha tables: category to colour, and name to category. Each is built
 * on the first call and the same shared pointer is returned from then on, so options left at their
 * defaults stay identical for a chart that detects edits by pointer.
 */
#include "workspace/chart_options.h"

#include <QStringList>

SettingColours ChartOptions::defaultShenshaCategoryColors()
{
    // The leading FF of each value is the alpha, so the colours are opaque. The order written here
    // is the one orderedKeys() gives.
    static const SettingColours colours = std::make_shared<const OrderedColours>(
        OrderedColours{
            {QStringLiteral("吉神"), QColor::fromRgba(0xFF4ECB71)},
            {QStringLiteral("凶煞"), QColor::fromRgba(0xFFFF6B6B)},
            {QStringLiteral("平平"), QColor::fromRgba(0xFFC0C0C0)},
            {QStringLiteral("重复"), QColor::fromRgba(0xFFFFA500)},
            {QStringLiteral("其他"), QColor::fromRgba(0xFF60A5FA)},
        });
    return colours;
}

SettingNames ChartOptions::builtInShenshaCategories()
{
    static const SettingNames categories = [] {
        // Only three categories receive names; 重复 and 其他 have a colour above but no entries here.
        const QList<std::pair<QString, QString>> groups{
            {QStringLiteral("吉神"),
             QStringLiteral("天德 月德 天解 解神 地解 福星 福德 福贵 天喜 红鸾 龙德 紫微 太阳 太阴 "
                            "天贵 天乙 天厨 文昌 学堂 国印 唐符 将星 禄勋 驿马 岁驾 岁殿 八座 三台 "
                            "卦气 玉堂 玉贵 板鞍 斗杓 官贵 岁合")},
            {QStringLiteral("凶煞"),
             QStringLiteral("太岁 剑锋 血刃 飞刃 羊刃 天雄 白虎 大杀 灾杀 劫杀 的杀 破碎 亡神 七煞 "
                            "绞杀 卷舌 披麻 伏尸 天狗 吊客 寡宿 孤辰 卒暴 暴败 天哭 死符 病符 丧门 "
                            "地丧 大耗 小耗 天耗 地耗 岁破 囚狱 官符 五鬼 飞符 年符 月符 吞陷 年煞 "
                            "月煞 月杀 浮沉 流霞 披头 豹尾 黄幡 指背 地雌 擎天 六害 三刑 穿心 勾神 "
                            "勾绞 贯索 阑干 飞廉 月廉 天杀 天厄 地杀 晦气 蓦越")},
            {QStringLiteral("平平"),
             QStringLiteral("咸池 桃花 红艳 华盖 空亡 孤虚 天空 月空 游奕 注受")},
        };
        OrderedNames byName;
        for (const auto &[category, names] : groups) {
            // A name listed under two categories would keep its first position but take the later
            // category, because set() overwrites the value.
            for (const QString &name : names.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                byName.set(name, category);
        }
        return std::make_shared<const OrderedNames>(std::move(byName));
    }();
    return categories;
}
