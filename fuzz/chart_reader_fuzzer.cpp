// The chart readers on any answer text: every accessor on every key of every map, and the
// typed readings of the shared parts. A value of the wrong kind is MalformedChart from the
// strict accessors and empty from the lenient ones; nothing else may leave them.

#include "fuzz_support.h"

#include "chart/bazi_result.h"
#include "chart/chart_reader.h"
#include "chart/chart_result.h"

namespace {

// Runs one strict reading and lets only MalformedChart pass. Another exception leaves the
// function, and with no handler further up it ends the run. Each reading gets its own call, so one
// refusal does not skip the readings after it.
template<class Read>
void strict(Read read)
{
    try {
        read();
    } catch (const MalformedChart &) {
    }
}

// Calls the lenient accessors bare and the strict ones through strict(), then goes down into each
// child. A MalformedChart from a lenient accessor is therefore a failure too.
void readEveryKey(const Json &value, int depth)
{
    using namespace ChartReader;
    // The root is depth 0, so seven nested levels are read: in [[[[[[[1]]]]]]] the innermost list
    // is depth 6 and still read, the 1 is depth 7 and skipped.
    if (depth > 6)
        return;
    if (value.is_array()) {
        (void)asTexts(value);
        (void)PlanetEntry::readList(value);
        (void)PlanetEntry::readList(value, PlanetEntry::Keys::snakeCaseOnly);
        (void)PlanetEntry::find(value, QStringLiteral("月"));
        for (const Json &item : value)
            readEveryKey(item, depth + 1);
        // A list has no keys, so it never reaches the scalar and key readings below.
        return;
    }
    (void)asText(value);
    (void)asNumber(value);
    (void)asOptionalNumber(value);
    (void)asInteger(value);
    (void)isTrue(value);
    (void)asTextsOrWord(value);
    if (!value.is_object())
        return;
    (void)PlanetEntry::read(value);
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string_view key = it.key();
        (void)has(value, key);
        (void)map(value, key);
        (void)list(value, key);
        (void)text(value, key);
        (void)number(value, key);
        (void)optionalNumber(value, key);
        (void)integer(value, key);
        (void)isTrue(value, key);
        (void)texts(value, key);
        (void)textsOrWord(value, key);
        (void)text(value, {"missing_key", key});
        strict([&] { (void)strictMap(value, key); });
        strict([&] { (void)strictList(value, key); });
        strict([&] { (void)strictText(value, key); });
        strict([&] { (void)strictNumber(value, key); });
        strict([&] { (void)strictInteger(value, key); });
        // The loop's key is present and comes first here; in the list given to text above it comes
        // second, so a present key is tried in both positions.
        strict([&] { (void)strictInteger(value, {key, "missing_key"}); });
        readEveryKey(it.value(), depth + 1);
    }
}

void readBaziFull(const Json &chart)
{
    const Json &block = ChartReader::member(chart, "bazi_full");
    if (!block.is_object())
        return;
    // The response gets its own shared copy of the block instead of a reference into the chart.
    const BaziFullResponse full{std::make_shared<const Json>(block)};
    // The getters share one signature, which lets a single loop call them; a getter missing from
    // this list is not exercised here.
    const std::initializer_list<const Json &(BaziFullResponse::*)() const> getters = {
        &BaziFullResponse::bazi,           &BaziFullResponse::shishen,        &BaziFullResponse::tianGanShishen,
        &BaziFullResponse::shensha,        &BaziFullResponse::rizhuShensha,   &BaziFullResponse::riganShensha,
        &BaziFullResponse::nianzhiShensha, &BaziFullResponse::dayun,          &BaziFullResponse::liunian,
        &BaziFullResponse::taiYuanMingGong, &BaziFullResponse::taiyuanDetail, &BaziFullResponse::mingongDetail,
        &BaziFullResponse::shengongDetail};
    for (const auto getter : getters)
        strict([&] { (void)(full.*getter)(); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::application<QCoreApplication>();
    Json chart;
    try {
        chart = ChartReader::parse(QString::fromUtf8(Fuzz::bytes(data, size)));
    } catch (const MalformedChart &) {
        return 0;
    }
    readEveryKey(chart, 0);
    readBaziFull(chart);
    (void)CityTree::read(chart);
    (void)CityTree::read(ChartReader::member(chart, "provinces"));
    // Neither these readings nor the city ones above are wrapped in strict(), so even a
    // MalformedChart from them ends the run.
    const ShenshaMeanings meanings = ShenshaMeanings::read(chart);
    const NameTexts builtIn;
    (void)meanings.defaultMeaningsOr(builtIn).names();
    (void)meanings.danyanOr(builtIn).names();
    (void)meanings.categoriesOr(builtIn).names();
    return 0;
}
