/*
 * Shows a bold, centred title, with an optional button above it that pops the enclosing navigator.
 */
#include "ui/placeholder_page.h"

#include "ui/navigator.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(const QString &title, QWidget *parent)
    : PlaceholderPage(title, false, parent)
{
}

PlaceholderPage::PlaceholderPage(const QString &title, bool withBack, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PlaceholderPage"));
    auto *label = new QLabel(title);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSize(font.pointSize() + 6);
    font.setBold(true);
    label->setFont(font);
    auto *layout = new QVBoxLayout(this);
    if (withBack) {
        auto *back = new QPushButton(QStringLiteral("← 返回"), this);
        back->setObjectName(QStringLiteral("PlaceholderBack"));
        back->setFlat(true);
        connect(back, &QPushButton::clicked, this, [this] {
            // Looked up at the click, because the page may get its place in a navigator only after
            // construction. Outside one the click does nothing, and on the bottom page pop()
            // leaves the stack alone.
            if (Navigator *navigator = Navigator::of(this))
                navigator->pop();
        });
        layout->addWidget(back, 0, Qt::AlignLeft);
    }
    layout->addWidget(label);
}
