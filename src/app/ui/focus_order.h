#pragma once

// Keeps a rebuilt part of a screen where it stands in the Tab order.

class QWidget;

namespace FocusOrder {

// Qt puts the controls of a widget added to a window at the end of the window's Tab order, so
// a part rebuilt after a late answer would be reached last. This moves the Tab stops of
// `content`, a widget just added inside `owner`, to where `owner` stands: after the last stop
// before it.
void placeWithOwner(QWidget *owner, QWidget *content);

} // namespace FocusOrder
