/*
 * Resolves each named part of the four-pillar block through the strict readers and returns it by
 * reference. The reference points into the block that `data` shares or into a static empty value,
 * so a caller must keep the block alive while using it.
 */
#include "chart/bazi_result.h"

#include "chart/chart_reader.h"

namespace {

const Json &blockOf(const std::shared_ptr<const Json> &data)
{
    // Static, because a reference to it is returned; a null `data` thus reads as a block without
    // parts.
    static const Json empty = Json::object();
    return data ? *data : empty;
}

} // namespace

using ChartReader::strictList;
using ChartReader::strictMap;

const Json &BaziFullResponse::bazi() const { return strictMap(blockOf(data), "bazi"); }
const Json &BaziFullResponse::shishen() const { return strictMap(blockOf(data), "shishen"); }
// If "shishen" holds a list, this throws naming "shishen" before "tian_gan" is looked up.
const Json &BaziFullResponse::tianGanShishen() const { return strictMap(shishen(), "tian_gan"); }
const Json &BaziFullResponse::shensha() const { return strictMap(blockOf(data), "shensha"); }
const Json &BaziFullResponse::rizhuShensha() const { return strictMap(shensha(), "rizhu"); }
const Json &BaziFullResponse::riganShensha() const { return strictMap(shensha(), "rigan"); }
const Json &BaziFullResponse::nianzhiShensha() const { return strictMap(shensha(), "nianzhi"); }
const Json &BaziFullResponse::dayun() const { return strictList(blockOf(data), "dayun"); }
const Json &BaziFullResponse::liunian() const { return strictList(blockOf(data), "liunian"); }
const Json &BaziFullResponse::taiYuanMingGong() const { return strictMap(blockOf(data), "tai_yuan_ming_gong"); }
const Json &BaziFullResponse::taiyuanDetail() const { return strictMap(taiYuanMingGong(), "taiyuan_detail"); }
const Json &BaziFullResponse::mingongDetail() const { return strictMap(taiYuanMingGong(), "mingong_detail"); }
const Json &BaziFullResponse::shengongDetail() const { return strictMap(taiYuanMingGong(), "shengong_detail"); }
