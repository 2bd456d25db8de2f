/*
 * Reads a typed longitude, latitude or zone offset as a number within its range and supplies the
 * message that states that range.
 */
#include "workspace/coordinate_input.h"

#include <cmath>

namespace CoordinateInput {

namespace {

// Bounds the absolute value, the limit itself included. The same numbers stand in the texts of
// expectation(), so change them together.
double limitOf(Kind kind)
{
    switch (kind) {
    case Kind::longitude:
        return 180;
    case Kind::latitude:
        return 90;
    case Kind::offset:
        return 14;
    }
    return 0;
}

QString halfWidth(const QString &text)
{
    // Full-width digits, point and signs become ASCII, so "－１２．５" reads as -12.5; other characters
    // stay and make the number unreadable.
    QString ascii = text.trimmed();
    for (QChar &c : ascii) {
        if (c >= QChar(0xFF10) && c <= QChar(0xFF19))
            c = QChar(u'0' + (c.unicode() - 0xFF10));
        else if (c == QChar(0xFF0E))
            c = u'.';
        else if (c == QChar(0xFF0D))
            c = u'-';
        else if (c == QChar(0xFF0B))
            c = u'+';
    }
    return ascii;
}

} // namespace

std::optional<double> read(const QString &text, Kind kind)
{
    bool ok = false;
    const double value = halfWidth(text).toDouble(&ok);
    // toDouble reads "nan" and "inf" too; neither is a place or an offset.
    if (!ok || !std::isfinite(value) || std::abs(value) > limitOf(kind))
        return std::nullopt;
    return value;
}

QString expectation(Kind kind)
{
    switch (kind) {
    case Kind::longitude:
        return QStringLiteral("经度应为 -180 到 180 之间的数字");
    case Kind::latitude:
        return QStringLiteral("纬度应为 -90 到 90 之间的数字");
    case Kind::offset:
        return QStringLiteral("时区应为 -14 到 14 之间的数字");
    }
    return {};
}

} // namespace CoordinateInput
