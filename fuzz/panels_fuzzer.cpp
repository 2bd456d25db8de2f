// Every chart panel built from any chart map, offscreen: the panel, or MalformedChart where the
// panel reads a value of the wrong kind (the workspace then shows the build-error view); never
// a crash or another failure. The texts the piduan page and the summary copy are built too.
//
// An input of odd length is also handed over as the merged flow-year map, so the flow-year
// paths read the same fuzzed values.

#include "fuzz_support.h"

#include "chart/chart_reader.h"
#include "panels/panel_huayao.h"
#include "panels/panel_sizhu.h"
#include "panels/panel_summary.h"
#include "panels/panel_xiangwei.h"
#include "panels/piduan_record.h"
#include "panels/report_text.h"

#include <QApplication>
#include <QDate>

namespace {

template<class Build>
void build(Build make)
{
    try {
        delete make();
    } catch (const MalformedChart &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::application<QApplication>();
    std::shared_ptr<const Json> chart;
    try {
        chart = std::make_shared<const Json>(ChartReader::parse(QString::fromUtf8(Fuzz::bytes(data, size))));
    } catch (const MalformedChart &) {
        return 0;
    }
    const std::shared_ptr<const Json> liunian = size % 2 == 1 ? chart : nullptr;
    std::shared_ptr<const Json> baziFull;
    if (const Json &block = ChartReader::member(*chart, "bazi_full"); block.is_object())
        baziFull = std::make_shared<const Json>(block);

    build([&] { return new PanelSizhu(chart, chart, liunian, baziFull); });
    build([&] { return new PanelHuayao(chart, liunian); });
    build([&] { return new PanelXiangwei(chart, liunian, nullptr); });

    const Json &birthBlock = PiduanRecord::birthBlock(chart.get());
    Json birth = Json::object();
    if (const Json &given = ChartReader::member(*chart, "birth"); given.is_object())
        birth = given;
    build([&] { return new PanelSummary(chart, liunian, birth); });
    try {
        (void)VudezidReport::buildPlainTextReport(*chart, liunian.get(), birth);
    } catch (const MalformedChart &) {
    }

    (void)PiduanRecord::lunarText(birthBlock);
    (void)PiduanRecord::placeText(birthBlock);
    (void)PiduanRecord::exportFileName(QStringLiteral("批断_"), birthBlock, QStringLiteral("txt"));
    (void)PiduanRecord::caseTime(birthBlock);
    const Json timezone = PiduanRecord::chartTimezone(chart.get());
    (void)PiduanRecord::newCaseFields(birthBlock, QStringLiteral("案"), PiduanRecord::caseTime(birthBlock),
                                      timezone, QStringLiteral("批注"));
    (void)PiduanRecord::buildHtmlContent(birthBlock, QStringLiteral("批注 <b>"), QByteArray(), chart.get(),
                                         QDate(2024, 1, 1));
    try {
        (void)PiduanRecord::buildFullText(chart.get(), QStringLiteral("批注"));
    } catch (const std::runtime_error &) {
        // an item of another kind: the copy fails and says so
    }
    return 0;
}
