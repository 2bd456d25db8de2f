#pragma once

// Contrast as the accessibility guidelines measure it, read from what a grab shows.

#include <QColor>

class QImage;
class QRegion;

namespace Contrast {

// The contrast ratio of two colours, 1 to 21.
double ratio(const QColor &a, const QColor &b);

// The colour most pixels of the image have: what the rest is drawn on.
QColor ground(const QImage &image);

// The share of the image's pixels that have the ground's colour, 0 to 1.
double groundShare(const QImage &image);

// The highest ratio against `against` among the pixels of `image` inside `area` (device
// pixels; the whole image when empty): for text, its ink's core; for an outline, the line.
double strongest(const QImage &image, const QColor &against, const QRegion &area);

} // namespace Contrast
