#pragma once

#include <QStandardPaths>

// QSettings fixes its per-user folder at its first use, which a file dialog in an earlier test
// may trigger; switching QStandardPaths to its test folders before main keeps every host test
// away from the real user's settings.
inline const bool hostTestModeEnabled = [] {
    QStandardPaths::setTestModeEnabled(true);
    return true;
}();
