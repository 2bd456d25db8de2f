// The stored or downloaded settings text on any bytes: decoded and applied key by key, or
// refused at the first bad value, and what was applied builds a settings object that applies
// again without a failure.

#include "fuzz_support.h"

#include "workspace/app_settings.h"
#include "workspace/chart_options.h"

#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::application<QCoreApplication>();
    Json settings;
    try {
        settings = AppSettings::decodeObject(QString::fromUtf8(Fuzz::bytes(data, size)));
    } catch (const std::exception &) {
        return 0; // not a JSON object: the defaults stay
    }
    const QStringList allNames = ChartOptions::builtInShenshaCategories()->orderedKeys();
    ChartOptions options;
    try {
        AppSettings::apply(options, settings, allNames);
    } catch (const AppSettings::BadValue &) {
        // the keys before the bad value stay applied
    }
    const Json rebuilt = AppSettings::build(options, {});
    ChartOptions again;
    try {
        AppSettings::apply(again, AppSettings::decodeObject(AppSettings::encode(rebuilt)), allNames);
    } catch (const AppSettings::BadValue &error) {
        std::fprintf(stderr, "settings the client built do not apply: %s\n", error.what());
        std::abort();
    }
    return 0;
}
