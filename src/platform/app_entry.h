#pragma once

class QWidget;

// How the host starts the application library: it loads the library named here from its own
// folder, resolves the entry symbol and calls it once with the view the application fills.
namespace AppEntry {
inline constexpr char libraryName[] = "qiongshu_app";
inline constexpr char symbol[] = "qiongshu_app_main";
using Function = void (*)(QWidget *view);
} // namespace AppEntry
