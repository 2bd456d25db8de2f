/*
 * Paints a dark panel with one centred, wrapped message, and supplies the function that falls back
 * to it. buildOrErrorView runs a builder inside a try block; an exception, an empty builder or a
 * null result ends in one logged line and a new ErrorView, so the caller gets a widget to show in
 * each case.
 */
#include "ui/error_view.h"

#include "utils/async.h"

#include <QDebug>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

ErrorView::ErrorView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ErrorView"));

    auto *text = new QLabel(message(), this);
    text->setObjectName(QStringLiteral("ErrorViewText"));
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    // A style sheet, not the palette: the application's own style sheet would override it.
    text->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 70%); background: transparent;"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(text);
}

void ErrorView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), QColor::fromRgba(panelColor));
}

QString ErrorView::message()
{
    return QStringLiteral("应用遇到问题，请重启应用");
}

QWidget *buildOrErrorView(const std::function<QWidget *()> &build, QWidget *parent)
{
    QString failure;
    try {
        // Calling an empty std::function would throw; testing it first treats it like a builder
        // that returned null.
        if (QWidget *widget = build ? build() : nullptr) {
            // A parent chosen by the builder is kept: setParent would move the widget and hide it.
            if (parent && !widget->parentWidget())
                widget->setParent(parent);
            return widget;
        }
        failure = QStringLiteral("the view builder returned no widget");
    } catch (...) {
        failure = Async::describeException(std::current_exception());
    }
    qWarning().noquote() << QStringLiteral("[OrvixError] ") + failure;
    return new ErrorView(parent);
}
