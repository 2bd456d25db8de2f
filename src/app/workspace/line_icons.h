#pragma once

// Small line icons of the update dialog and the about page, drawn in one colour.

#include <QColor>
#include <QIcon>

namespace LineIcons {

QIcon update(const QColor &colour);
QIcon download(const QColor &colour);
QIcon arrowRight(const QColor &colour);
QIcon mail(const QColor &colour);
QIcon group(const QColor &colour);
QIcon shield(const QColor &colour);
QIcon android(const QColor &colour);
QIcon computer(const QColor &colour);
QIcon deleteForever(const QColor &colour);

} // namespace LineIcons
