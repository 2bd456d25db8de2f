#pragma once

// The one way a checkable control of the client is connected to what it stands for.
//
// A checkable button changes its state by a click, by Space, by setChecked and by a screen
// reader's Toggle action, and only the first two emit `clicked`. A control connected here acts
// on its new state whatever changed it, so the state it shows and the program's never part; a
// state the program already holds (a refresh writing it back) does nothing. The callbacks run
// inside the button's own signal: what they rebuild goes by deleteLater, never by delete.

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QObject;

namespace Checkable {

// A button that stands for program state: `apply` runs with the button's new state when it
// differs from what `held` reads. The connection ends with `context`.
void bind(QAbstractButton *button, QObject *context, std::function<bool()> held,
          std::function<void(bool)> apply);

// A button whose state is the view's alone (a section folded open): `apply` runs on each change.
void follow(QAbstractButton *button, QObject *context, std::function<void(bool)> apply);

// An exclusive group whose checked button stands for a choice: `choose` runs with the id of the
// button that became checked when it differs from the id `held` reads.
void bindChoice(QButtonGroup *group, QObject *context, std::function<int()> held,
                std::function<void(int)> choose);

} // namespace Checkable
