#pragma once

class QDialog;
class QWidget;

// Shows `dialog` centred on the window of `anchor` as a dialog that a tap outside it (or Esc)
// closes, without a nested event loop. The dialog keeps its own delete-on-close setting.
void openTapOutsideDialog(QDialog *dialog, QWidget *anchor);
