#include "cases/case_panel_parts.h"

#include "backend/api_exception.h"
#include "theme/app_theme.h"
#include "ui/panel_parts.h"
#include "utils/async.h"

#include <QHBoxLayout>
#include <QLabel>

namespace CasePanelParts {

QString failureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &refused) {
        return refused.message();
    } catch (...) {
        return Async::exceptionText(std::current_exception());
    }
}

QWidget *infoRow(const QString &label, const QString &value)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    QLabel *name = PanelParts::textLabel(label, AppTheme::currentTheme().hint, 13);
    name->setFixedWidth(72);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QLabel *text = PanelParts::textLabel(value, AppTheme::currentTheme().onSurface, 13);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(name);
    layout->addWidget(text, 1);
    return row;
}

} // namespace CasePanelParts
