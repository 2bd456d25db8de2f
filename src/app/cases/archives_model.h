#pragma once

#include "cases/archive_service.h"

#include <QList>
#include <QString>

#include <utility>
#include <vector>

// What the archives panel shows of a stored case and what it sends of it; no widgets here.
namespace ArchivesModel {

// The stored name, or "未命名".
QString displayName(const ArchiveRecord &record);
// 女 for "female", 男 for "male", else the stored value, or nothing.
QString sexLabel(const ArchiveRecord &record);
// The sex, the time and the place, two blanks apart.
QString subtitle(const ArchiveRecord &record);
bool isSynced(const ArchiveRecord &record);

// The cases whose name holds the query, without regard to case; all of them for "".
std::vector<ArchiveRecord> filtered(const std::vector<ArchiveRecord> &all, const QString &query);

// The label and value rows of the detail view, in order.
QList<std::pair<QString, QString>> detailRows(const ArchiveRecord &record);

// The map that opens the stored case in the workspace.
CaseData buildCaseData(const ArchiveRecord &record);

// The case as the cloud archive takes it.
Json cloudForm(const ArchiveRecord &record);

// The download's summary line.
QString downloadMessage(int saved, int synced, int cloudCount);

} // namespace ArchivesModel
