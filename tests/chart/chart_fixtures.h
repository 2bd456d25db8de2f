#pragma once

// Canned chart answers and sample requests shared by the chart tests.

#include "chart/chart_request.h"
#include "utils/json.h"

#include <QFile>
#include <QString>

#include <memory>
#include <stdexcept>

namespace ChartFixtures {

// A file of tests/fixtures, parsed with its key order and number kinds kept.
inline Json load(const QString &name)
{
    // The macro must expand to a string literal, because it is joined to the slash at compile
    // time.
    QFile file(QStringLiteral(QIONGSHU_FIXTURES_DIR "/") + name);
    // Throwing here names the absent file at once, rather than letting an empty buffer surface
    // later as a parse error.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("missing fixture " + name).toStdString());
    const QByteArray bytes = file.readAll();
    return Json::parse(bytes.constBegin(), bytes.constEnd());
}

// A file of tests/fixtures as the text an answer arrives in (bytes that are not UTF-8 replaced).
inline QString text(const QString &name)
{
    QFile file(QStringLiteral(QIONGSHU_FIXTURES_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("missing fixture " + name).toStdString());
    // Nothing is parsed here, so malformed JSON passes through as it stands.
    return QString::fromUtf8(file.readAll());
}

inline std::shared_ptr<const Json> shared(const QString &name)
{
    // Each call reads the file again, so two calls give separate objects and pointer comparisons
    // between them fail.
    return std::make_shared<const Json>(load(name));
}

// Pass std::nullopt to get a request without a zone id; the numeric timezone of 8 stays in either
// case.
inline ChartRequest chartRequest(std::optional<QString> tzId = QStringLiteral("Asia/Shanghai"))
{
    return ChartRequest{
        .birthDate = QStringLiteral("1990-06-15"),
        .birthTime = QStringLiteral("08:30"),
        .birthLon = 116.4164,
        .birthLat = 39.9288,
        .timezone = 8,
        .tzId = std::move(tzId),
        .xiuMethod = QStringLiteral("huangdaohuigui"),
        .chartType = QStringLiteral("tropical"),
        .coordSystem = QStringLiteral("huangdao"),
        .gender = QStringLiteral("male"),
        .city = QStringLiteral("北京市东城区"),
        .name = QStringLiteral("李明"),
        .dateType = QStringLiteral("solar"),
        .nodeArrangement = QStringLiteral("north_south"),
        .nodeCalculation = QStringLiteral("mean"),
        .apogeeCalculation = QStringLiteral("mean"),
        .ziqiCalculation = QStringLiteral("classic"),
        .childLimit = 1,
        .mingGongMethod = QStringLiteral("classic"),
        .shenGongMethod = QStringLiteral("classic"),
        .jieqiMethod = QStringLiteral("dingqi"),
        .dayNightMethod = QStringLiteral("sunrise"),
        .timeType = QStringLiteral("wallclock"),
        .dingxingTolerance = 2,
        .tongluoTolerance = 1.5,
        .dstAdjust = false,
        .distinguishZiHour = true,
    };
}

inline LiunianRequest liunianRequest(std::optional<QString> tzId = QStringLiteral("Asia/Shanghai"))
{
    // Designated initialisers must follow the declaration order of the struct. That order differs
    // from ChartRequest, for example name stands before city here, so the two lists cannot be
    // pasted over each other.
    return LiunianRequest{
        .birthDate = QStringLiteral("1990-06-15"),
        .birthTime = QStringLiteral("08:30"),
        .birthLon = 116.4164,
        .birthLat = 39.9288,
        .timezone = 8,
        .tzId = std::move(tzId),
        .xiuMethod = QStringLiteral("huangdaohuigui"),
        .chartType = QStringLiteral("tropical"),
        .name = QStringLiteral("李明"),
        .city = QStringLiteral("北京市东城区"),
        .dateType = QStringLiteral("solar"),
        .nodeArrangement = QStringLiteral("north_south"),
        .nodeCalculation = QStringLiteral("mean"),
        .apogeeCalculation = QStringLiteral("mean"),
        .ziqiCalculation = QStringLiteral("classic"),
        .jieqiMethod = QStringLiteral("dingqi"),
        .childLimit = 1,
        .mingGongMethod = QStringLiteral("classic"),
        .shenGongMethod = QStringLiteral("classic"),
        .dayNightMethod = QStringLiteral("sunrise"),
        .timeType = QStringLiteral("wallclock"),
        .dingxingTolerance = 2,
        .tongluoTolerance = 1.5,
        .liunianYear = 2025,
        .liuyue = 6,
        .liuri = 15,
        .liushi = QStringLiteral("12:00"),
        .gender = QStringLiteral("male"),
        .dstAdjust = false,
        .distinguishZiHour = true,
    };
}

} // namespace ChartFixtures
