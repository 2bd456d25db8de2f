#pragma once

#include <functional>

class QToolButton;
class QWidget;

// The desktop's pull to refresh for a list: a 刷新 button, and F5 while `panel` is shown in the
// active window, both calling `reload`. The caller places the returned button.
QToolButton *makeRefreshControl(QWidget *panel, std::function<void()> reload);
