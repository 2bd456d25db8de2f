/*
 * Measures colours in a grabbed image by visiting every pixel. The ground colour and its share
 * both come from one count of exact colours, while the strongest contrast is the largest luminance
 * ratio a pixel reaches. Nothing is kept between calls, so each one scans the image again.
 */
#include "support/contrast.h"

#include <QHash>
#include <QImage>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace {

QHash<QRgb, int> countColours(const QImage &image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    return counts;
}

std::pair<QRgb, int> mostCommon(const QImage &image)
{
    const QHash<QRgb, int> counts = countColours(image);
    std::pair<QRgb, int> best{0, 0};
    // On a tie the colour met first in the hash's unspecified order wins. An image without pixels
    // leaves 0 and 0.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > best.second)
            best = {it.key(), it.value()};
    return best;
}

} // namespace

double Contrast::ratio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &colour) {
        const auto channel = [](double value) {
            return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    const double lighter = std::max(luminance(a), luminance(b));
    const double darker = std::min(luminance(a), luminance(b));
    // White on black gives (1 + 0.05) / (0 + 0.05) = 21, and equal colours give 1.
    return (lighter + 0.05) / (darker + 0.05);
}

QColor Contrast::ground(const QImage &image)
{
    return QColor::fromRgb(mostCommon(image).first);
}

double Contrast::groundShare(const QImage &image)
{
    const int pixels = image.width() * image.height();
    return pixels ? double(mostCommon(image).second) / pixels : 0;
}

double Contrast::strongest(const QImage &image, const QColor &against, const QRegion &area)
{
    // No ratio is below 1, so this is also the answer when no pixel is inside the area.
    double best = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (area.isEmpty() || area.contains(QPoint(x, y)))
                best = std::max(best, ratio(image.pixelColor(x, y), against));
    return best;
}
