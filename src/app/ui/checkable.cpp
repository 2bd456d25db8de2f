/*
 * Listens to toggled, which fires on a change of the checked state whatever caused it, and
 * compares with the program's state where there is one to drop echoes.
 */
#include "ui/checkable.h"

#include <QAbstractButton>
#include <QButtonGroup>

namespace Checkable {

void bind(QAbstractButton *button, QObject *context, std::function<bool()> held,
          std::function<void(bool)> apply)
{
    QObject::connect(button, &QAbstractButton::toggled, context,
                     [held = std::move(held), apply = std::move(apply)](bool checked) {
                         // With true held, a refresh that checks the button compares true with
                         // true and stops here; unchecking it gives false and runs apply.
                         if (checked != held())
                             apply(checked);
                     });
}

void follow(QAbstractButton *button, QObject *context, std::function<void(bool)> apply)
{
    QObject::connect(button, &QAbstractButton::toggled, context, std::move(apply));
}

void bindChoice(QButtonGroup *group, QObject *context, std::function<int()> held,
                std::function<void(int)> choose)
{
    Q_ASSERT(group->exclusive());
    // The button that lost the check reports as well: only the one chosen counts.
    QObject::connect(group, &QButtonGroup::idToggled, context,
                     [held = std::move(held), choose = std::move(choose)](int id, bool checked) {
                         // Going from id 1 to id 2 reports (1, false) and (2, true); just the
                         // second can reach choose.
                         if (checked && id != held())
                             choose(id);
                     });
}

} // namespace Checkable
