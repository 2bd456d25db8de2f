#pragma once

#include <QString>

#include <chrono>

// Clears what writes killed part-way leave beside their files, when the folder is next used.
// Shared by the application and the host, since both write through QSaveFile and QSettings.
namespace LeftoverFiles {

// Removes the copies that QSaveFile writes as "<name>.XXXXXX" (six letters or digits) in
// `folder` and then renames over <name>: a write killed in between leaves a whole one each
// time. Only copies of `name`, and only those nobody has changed for `idle`, so that a write
// still under way in another process keeps its copy. Only for the program's own folders:
// elsewhere "星案.csv.backup" is a file of the user's.
void removeTemporaryCopies(const QString &folder, const QString &name, std::chrono::seconds idle);

// Removes the lock file at `lockPath` when its holder is gone: a process that no longer runs,
// or one killed before it wrote who it is (an empty lock, which QLockFile would otherwise
// respect for half a minute at every save) or before it wrote its host (which QLockFile would
// take for another machine's). A lock of a live holder stays.
void removeStaleLock(const QString &lockPath);

} // namespace LeftoverFiles
