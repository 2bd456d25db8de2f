#pragma once

// Chart answers, the merged flow-year map and golden texts shared by the report tests.

#include "utils/json.h"

#include <QFile>
#include <QString>

#include <stdexcept>

namespace ReportFixtures {

inline QByteArray readFixture(const QString &name)
{
    QFile file(QStringLiteral(QIONGSHU_FIXTURES_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("missing fixture " + name).toStdString());
    return file.readAll();
}

// A fixture parsed with its key order and number kinds kept.
inline Json load(const QString &name)
{
    const QByteArray bytes = readFixture(name);
    return Json::parse(bytes.constBegin(), bytes.constEnd());
}

inline Json json(const char *text)
{
    return Json::parse(text);
}

// The natal chart with every key of the flow-year answer laid over it. Unlike the chart
// state's merge, the whole "dongwei" block is replaced, so a report that read the merged
// block instead of the natal one would show it.
inline Json merged(const Json &natal, const Json &liunian)
{
    Json result = natal;
    for (const auto &[key, value] : liunian.items())
        result[key] = value;
    return result;
}

// The birth map as the workspace builds it from the form.
inline Json birth()
{
    return json(R"({"birthTime": "08:30", "lon": 116.4, "lat": 39.9042, "tz": 8.0})");
}

// A golden text: the file's lines with the one line feed that ends the file taken off.
inline QString golden(const QString &name)
{
    QString text = QString::fromUtf8(readFixture(name));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

} // namespace ReportFixtures
