#pragma once

class QDialog;
class QWidget;

// Shows `dialog` centred on `anchor`, within it where the dialog can shrink so far (else within
// anchor's window), as a dialog that a tap outside it (or Esc) closes, without a nested event
// loop. The dialog takes the keyboard focus. It keeps its own delete-on-close setting.
void openTapOutsideDialog(QDialog *dialog, QWidget *anchor);
