#pragma once

// Shared by the panel tests: chart maps as the chart state hands them over, the texts a panel
// shows, the theme in force and pictures of what the panels look like.

#include "chart/chart_fixtures.h"
#include "chart/chart_provider.h"
#include "backend/api_service.h"
#include "support/await_task.h"
#include "support/stand_in_backend.h"

#include "theme/app_theme.h"
#include "ui/error_view.h"
#include "ui/fit_label.h"
#include "utils/json.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>

namespace PanelsSupport {

using Map = std::shared_ptr<const Json>;

inline Map share(Json value)
{
    return std::make_shared<const Json>(std::move(value));
}

inline Json parse(const char *text)
{
    return Json::parse(text);
}

// The chart state after a natal and, when given, a flow-year calculation against a stand-in
// serving the two fixtures: the maps the workspace hands to the panels come from here.
struct ChartState
{
    StandInBackend backend;
    ApiService api{backend.baseUrl().toString()};
    ChartProvider provider{api};

    ChartState(const QString &natalFixture, const QString &liunianFixture = {})
    {
        backend.on("POST", QStringLiteral("/api/v1/chart/calculate"),
                   StandInBackend::Reply::json(ChartFixtures::load(natalFixture)));
        TestAwait::await(provider.calculateChart(ChartFixtures::chartRequest(), true));
        if (!liunianFixture.isEmpty()) {
            backend.on("POST", QStringLiteral("/api/v1/chart/liunian"),
                       StandInBackend::Reply::json(ChartFixtures::load(liunianFixture)));
            TestAwait::await(provider.calculateLiunian(ChartFixtures::liunianRequest(), true));
            provider.completeSilentCalculation();
            provider.setMode(true);
        }
    }

    Map natal() const { return provider.lastChart(); }
    // The merged map while in liunian mode, else null (L of the workspace).
    Map liunian() const { return provider.liunianMode() ? provider.mergedChart() : nullptr; }
    Map baziFull() const { return provider.lastBaziFullRaw(); }
};

// Every text the widget shows, in the order the widgets were made (which is reading order
// for these panels). Hidden widgets count too: a panel never hides what it built.
inline QStringList texts(const QWidget *root)
{
    QStringList result;
    const std::function<void(const QObject *)> walk = [&](const QObject *object) {
        if (const auto *label = qobject_cast<const QLabel *>(object))
            result.append(label->text());
        else if (const auto *fit = qobject_cast<const FitLabel *>(object))
            result.append(fit->text());
        for (const QObject *child : object->children())
            walk(child);
    };
    walk(root);
    return result;
}

// The chart colours and the application theme of the dark key, which is where the client starts.
inline void useDarkTheme()
{
    AppTheme::updateChartColors(QStringLiteral("dark"));
    const ThemeData &theme = AppTheme::themeFor(QStringLiteral("dark"));
    qApp->setPalette(theme.palette);
    qApp->setStyleSheet(theme.styleSheet);
}

inline void useLightTheme()
{
    AppTheme::updateChartColors(QStringLiteral("light"));
    const ThemeData &theme = AppTheme::themeFor(QStringLiteral("light"));
    qApp->setPalette(theme.palette);
    qApp->setStyleSheet(theme.styleSheet);
}

// Lays the panel out at a workspace-like size on the theme's page colour and renders it; the
// panel is deleted afterwards. With QIONGSHU_PANEL_SHOTS set to a folder, the picture is also
// saved there under `name`.
inline QImage render(QWidget *panel, const QString &name, QSize size = QSize(520, 900))
{
    QWidget page;
    page.setAutoFillBackground(true);
    page.resize(size);
    panel->setParent(&page);
    panel->setGeometry(page.rect());
    panel->show();
    page.show();
    QApplication::processEvents();
    const QImage image = page.grab().toImage();
    const QByteArray folder = qgetenv("QIONGSHU_PANEL_SHOTS");
    if (!folder.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(folder));
        image.save(QDir(QString::fromLocal8Bit(folder)).filePath(name + QStringLiteral(".png")));
    }
    return image;
}

// Whether the picture holds more than one colour: a panel that drew nothing is blank.
inline bool hasContent(const QImage &image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

} // namespace PanelsSupport
