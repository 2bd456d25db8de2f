#pragma once

#include "cases/local_db.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class Clock;

// One stored case: the person's birth data and the judgement notes, as a map of fields.
using ArchiveRecord = Json;

// The case map that opens a case in the chart workspace: name, sex, time, city, latitude,
// longitude, timezone, pingzhu and coordSource, in this order.
using CaseData = Json;

// Opens, or returns the already open, case database in the documents directory.
QCoro::Task<std::shared_ptr<LocalDb>> openLocalDb();

// The only way the application reads and writes the user's own cases.
class ArchiveService
{
public:
    // The signed-in user whose store is used; none: the shared store of signed-out cases.
    std::optional<qint64> userId;

    ArchiveService();

    // Changing the user makes the next operation use (and first fill) that user's store.
    void setUserId(std::optional<qint64> id);

    // Where createdAt and updatedAt come from.
    void setClock(const Clock &clock) { m_clock = &clock; }

    // Adds a copy of `record` with createdAt and synced filled in when missing; gives its key.
    QCoro::Task<qint64> save(ArchiveRecord record);
    // Replaces the named fields of the case with `key`, and its updatedAt; no such case: nothing.
    // The case counts as not synced unless the fields say otherwise.
    QCoro::Task<void> update(qint64 key, ArchiveRecord fields);
    // ("delete" is taken by the language.)
    QCoro::Task<void> delete_(qint64 key);
    QCoro::Task<void> deleteAll();
    // Every case of the store with its "_id", in the order of the pinyin key of its name.
    QCoro::Task<std::vector<ArchiveRecord>> getAll();
    // The case with the lowest key whose name and time are exactly these texts.
    QCoro::Task<std::optional<ArchiveRecord>> findByNameAndTime(QString name, QString time);
    QCoro::Task<bool> existsByNameAndTime(QString name, QString time);
    // Saves the records one by one, in order; gives how many it saved.
    QCoro::Task<int> importCases(std::vector<ArchiveRecord> records);
    // Saves the records, completed as save() completes one, in order and all in one
    // transaction: all of them or, when it fails, none. Gives how many it saved.
    QCoro::Task<int> saveAll(std::vector<ArchiveRecord> records);
    // For each (name, time) pair, whether a case with exactly that name and the same birth time
    // (CaseTime::key) exists; one pass over the store, as the import checks a whole file before
    // it saves anything.
    QCoro::Task<std::vector<bool>> existingOf(std::vector<std::pair<QString, QString>> namesAndTimes);
    // Files the cases of a cloud download, all in one transaction: a case the store lacks (by
    // name and time) is added marked synced, a local one equal to its cloud copy is marked
    // synced. Gives how many were added and how many marked.
    QCoro::Task<std::pair<int, int>> saveDownloaded(std::vector<ArchiveRecord> cloudCases);
    QCoro::Task<void> markAllSynced();
    // Marks only these cases synced: the ones an upload sent.
    QCoro::Task<void> markSynced(std::vector<qint64> keys);
    QCoro::Task<void> markAllUnsynced();

    // "archives", or "archives_" and the user id.
    QString _resolvedStoreName() const;
    // The sort key of a name: the pinyin initial of a leading Chinese character ("ZZ" when
    // the table lacks it), otherwise the name itself.
    static QString _toPinyinKey(const Json &name);

private:
    QCoro::Task<std::shared_ptr<LocalDb>> _database();
    QCoro::Task<LocalStore> _storeRef();
    QCoro::Task<void> _migrateFromLegacyStore(LocalStore userStore);
    // Moves every case of `source` into the user's store, a case it already has by name and
    // time only adding the notes it lacks.
    QCoro::Task<void> moveCasesIn(LocalStore userStore, QString source);
    QCoro::Task<void> markAll(bool synced);
    // A copy ready to store: createdAt and synced filled in when missing, no "_id".
    Json completed(ArchiveRecord &&record) const;
    QString now() const;

    const Clock *m_clock;
    std::shared_ptr<LocalDb> m_database;
    std::optional<LocalStore> m_store;
    QString m_storeName;
};
