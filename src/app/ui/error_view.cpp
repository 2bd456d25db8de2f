#include "ui/error_view.h"

#include "utils/async.h"

#include <QDebug>
#include <QLabel>
#include <QVBoxLayout>

ErrorView::ErrorView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ErrorView"));
    setAutoFillBackground(true);
    QPalette panel = palette();
    panel.setColor(QPalette::Window, QColor::fromRgba(0xFF0F1117));
    setPalette(panel);

    auto *text = new QLabel(message(), this);
    text->setObjectName(QStringLiteral("ErrorViewText"));
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    QPalette ink = text->palette();
    ink.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, 0.7f));
    text->setPalette(ink);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(text);
}

QString ErrorView::message()
{
    return QStringLiteral("应用遇到问题，请重启应用");
}

QWidget *buildOrErrorView(const std::function<QWidget *()> &build, QWidget *parent)
{
    QString failure;
    try {
        if (QWidget *widget = build ? build() : nullptr) {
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
