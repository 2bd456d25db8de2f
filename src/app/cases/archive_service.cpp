/*
 * Keeps the cases in one local database, with a store for each user id and a shared one when no id
 * is set. The operations get their store from _storeRef(), which reopens the database when needed,
 * caches the store by name and, for a user with an id, first moves in what the older stores still
 * hold. Cases travel as JSON maps: the database key is added as "_id" on the way out and removed
 * before a case is written. The synced flag ties the writers together: edits and new cases clear
 * it unless told otherwise, and the marking methods and saveDownloaded() set it.
 */
#include "cases/archive_service.h"

#include "platform/app_directories.h"
#include "utils/clock.h"
#include "cases/archives_model.h"
#include "cases/case_time.h"
#include "cases/pinyin_initials.h"
#include "utils/platform.h"

#include <QStringList>

#include <algorithm>
#include <set>
#include <string>

namespace {

// Holds the cases saved while no user id is set, and is also the first source that a user's store
// is filled from.
const QString legacyStoreName = QStringLiteral("archives");
const qint64 lostUserId = 0;
const QString lostUserStoreName = QStringLiteral("archives_0");

// Both copies' notes, the user's own first, a blank line between; one of them when the other
// is empty or both are the same.
QString mergedNotes(const QString &own, const QString &incoming)
{
    // Only whole texts are compared: own "A" and incoming "B" give "A", a blank line and "B",
    // while "A" and "A" stay a single "A".
    if (incoming.isEmpty() || incoming == own)
        return own;
    if (own.isEmpty())
        return incoming;
    return own + QStringLiteral("\n\n") + incoming;
}

// A case is told by its name and time, compared as exact texts.
LocalFinder byNameAndTime(const QString &name, const QString &time)
{
    // Both must match, so namesakes with different birth times stay apart. As texts are compared,
    // "08:30" and "08:30:00" are different times here; existingOf() compares times by
    // CaseTime::key instead.
    return LocalFinder::equals(QStringLiteral("name"), JsonText::toStd(name))
           && LocalFinder::equals(QStringLiteral("time"), JsonText::toStd(time));
}

QString fieldText(const Json &record, const char *field)
{
    // A value that is not a map, like a map without the field, gives an empty text, so the callers
    // can pass on whatever the store held.
    if (!record.is_object())
        return {};
    const auto found = record.find(field);
    return found == record.end() ? QString() : JsonText::textOf(*found);
}

// The record's value, which the caller owns, with "_id" added.
ArchiveRecord withId(LocalRecord &&record)
{
    // Indexing by name fails on an array or a number, so a stored value that is not a map is
    // replaced by an empty one before "_id" is set.
    ArchiveRecord value = record.value.is_object() ? std::move(record.value) : Json::object();
    value["_id"] = std::move(record.key);
    return value;
}

// Null counts as a case without fields; any other value that is not a map throws. save(),
// saveAll() and update() call this before they fetch the store, so such a value stops them before
// anything is written.
Json objectCopy(Json &&map)
{
    if (map.is_null())
        return Json::object();
    if (!map.is_object())
        throw LocalDbException("a case must be a map of fields");
    return std::move(map);
}

// A field that is present but null counts as missing, so completed() replaces it too.
bool missingOrNull(const Json &map, const char *field)
{
    const auto found = map.find(field);
    return found == map.end() || found->is_null();
}

} // namespace

QCoro::Task<std::shared_ptr<LocalDb>> openLocalDb()
{
    const QString path = Platform::plugin<AppDirectories>().documentsDir()
                         + QStringLiteral("/vudezid_archives.db");
    std::shared_ptr<LocalDb> database = co_await LocalDb::open(path);
    co_return database;
}

// Starts with the system clock, so now() works without a call to setClock(). Only the address is
// held: a clock given to setClock() must live as long as this service uses it.
ArchiveService::ArchiveService() : m_clock(&Clock::system()) {}

void ArchiveService::setUserId(std::optional<qint64> id)
{
    if (id == userId)
        return;
    userId = id;
    // Without the cached store the next _storeRef() has to resolve the name again and run the
    // migration for the new user. The database itself stays open, since one file holds the stores
    // of all users.
    m_store.reset();
    m_storeName.clear();
}

QString ArchiveService::_resolvedStoreName() const
{
    // The test is for the presence of an id, not its value: id 0 gives "archives_0", no id gives
    // "archives".
    return userId ? QStringLiteral("archives_") + QString::number(*userId) : legacyStoreName;
}

QString ArchiveService::now() const
{
    // The clock has millisecond resolution, so the fraction always has three digits.
    return m_clock->now().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

QCoro::Task<std::shared_ptr<LocalDb>> ArchiveService::_database()
{
    // The database may have been closed since the last call; it is then opened again. _storeRef()
    // makes the same test on its cached store, which would otherwise still point to the closed
    // one.
    if (!m_database || m_database->isClosed())
        m_database = co_await openLocalDb();
    co_return std::shared_ptr<LocalDb>(m_database); // a copy: QCoro moves from named objects
}

QCoro::Task<LocalStore> ArchiveService::_storeRef()
{
    // The name is part of the cache test because userId is a public field: set directly, without
    // setUserId(), it still leads to the right store.
    const QString name = _resolvedStoreName();
    if (m_store && m_storeName == name && !m_store->database().isClosed())
        co_return LocalStore(*m_store); // a copy: QCoro moves from named objects
    const std::shared_ptr<LocalDb> database = co_await _database();
    LocalStore store = database->store(name);
    m_store = store;
    m_storeName = name;
    // Without an id the store is "archives" itself, the migration's first source. Moving it into
    // itself would find each case already present and then empty the store.
    if (userId)
        co_await _migrateFromLegacyStore(store);
    co_return store;
}

QCoro::Task<void> ArchiveService::_migrateFromLegacyStore(LocalStore userStore)
{
    // Earlier versions filed the cases of a session without a loaded profile under user 0,
    // a store nothing listed: they move in like the signed-out cases.
    QStringList sources{legacyStoreName};
    // For user 0 the second source would be the user's own store: each case would match itself,
    // and the final clear would then delete them all.
    if (userId != lostUserId)
        sources.append(lostUserStoreName);
    // The sources are moved one after the other, so the second is compared with a store that
    // already holds the first. A case found in both ends up there once, with the notes of both.
    for (const QString &source : std::as_const(sources))
        co_await moveCasesIn(userStore, source);
}

QCoro::Task<void> ArchiveService::moveCasesIn(LocalStore userStore, QString source)
{
    LocalDb &database = userStore.database();
    LocalStore sourceStore = database.store(source);
    // Read ahead of the transaction, so that once a source has been emptied later runs end here
    // without writing anything.
    const std::vector<LocalRecord> legacy = co_await sourceStore.find();
    if (legacy.empty())
        co_return;
    const QString target = userStore.name();
    const QString stamp = now();
    // One transaction: the copies and the emptying of the source store reach the file together
    // or not at all, and two services migrating at once cannot both copy a case.
    std::function<void(LocalDb::Transaction &)> migrate = [&](LocalDb::Transaction &transaction) {
        for (const LocalRecord &record : legacy) {
            const LocalFinder sameCase = byNameAndTime(fieldText(record.value, "name"),
                                                       fieldText(record.value, "time"));
            // The search runs inside the transaction and so also meets cases added earlier in this
            // loop: two source cases with the same name and time become one, their notes merged.
            const std::optional<LocalRecord> existing = transaction.findFirst(target, sameCase);
            if (!existing) {
                Json copy = record.value.is_object() ? record.value : Json::object();
                // A flag brought along from the old store is overwritten: in this user's store the
                // case counts as not yet uploaded.
                copy["synced"] = false;
                transaction.add(target, std::move(copy));
                continue;
            }
            // The source store is emptied below: notes written there must not go with it. The
            // copy now differs from the cloud's, so it is marked for the next upload like any
            // other change.
            const QString notes = mergedNotes(fieldText(existing->value, "pingzhu"),
                                              fieldText(record.value, "pingzhu"));
            // The notes are unchanged when the source had none or the same ones. The user's case
            // is then left alone and keeps its synced flag and updatedAt.
            if (notes != fieldText(existing->value, "pingzhu")) {
                Json fields = Json::object();
                fields["pingzhu"] = JsonText::toStd(notes);
                fields["synced"] = false;
                fields["updatedAt"] = JsonText::toStd(stamp);
                transaction.update(target, fields, LocalFinder::byKey(existing->key));
            }
        }
        // Comes last, when each source case has been copied or merged, or was there already with
        // the same notes.
        transaction.clear(source);
    };
    // The step refers to legacy, target and stamp in this coroutine's frame, so it has to be
    // awaited here, while they are still alive.
    co_await database.transaction(std::move(migrate));
}

Json ArchiveService::completed(ArchiveRecord &&record) const
{
    Json data = objectCopy(std::move(record));
    // Values that are already set stay, which lets saveDownloaded() pass a synced of true through
    // here.
    if (missingOrNull(data, "createdAt"))
        data["createdAt"] = JsonText::toStd(now());
    if (missingOrNull(data, "synced"))
        data["synced"] = false;
    // The database gives the key. A case that was read with getAll() and is saved again still
    // carries its old "_id", which would not fit the new record.
    data.erase("_id");
    return data;
}

QCoro::Task<int> ArchiveService::saveAll(std::vector<ArchiveRecord> records)
{
    std::vector<Json> values;
    values.reserve(records.size());
    // All records are completed before the store is fetched, so a single one that is not a map
    // throws while nothing has been written yet.
    for (ArchiveRecord &record : records)
        values.push_back(completed(std::move(record)));
    LocalStore store = co_await _storeRef();
    const QString name = store.name();
    std::function<void(LocalDb::Transaction &)> step = [&values, &name](LocalDb::Transaction &transaction) {
        for (Json &value : values)
            transaction.add(name, std::move(value));
    };
    LocalDb &database = store.database();
    co_await database.transaction(std::move(step));
    // The step moved the values out one by one, but that leaves the length of the vector as it
    // was, so it still gives the count.
    co_return int(values.size());
}

QCoro::Task<qint64> ArchiveService::save(ArchiveRecord record)
{
    Json data = completed(std::move(record));
    LocalStore store = co_await _storeRef();
    const qint64 key = co_await store.add(std::move(data));
    co_return key;
}

QCoro::Task<void> ArchiveService::update(qint64 key, ArchiveRecord fields)
{
    Json data = objectCopy(std::move(fields));
    // The fields are written into the stored case, so an "_id" left over from getAll() would end
    // up there as an ordinary field.
    data.erase("_id");
    // Overwrites an updatedAt that the caller passed along, unlike createdAt in completed(), which
    // is kept.
    data["updatedAt"] = JsonText::toStd(now());
    // An edited case differs from its cloud copy until the next upload.
    if (!data.contains("synced"))
        data["synced"] = false;
    LocalStore store = co_await _storeRef();
    LocalFinder finder = LocalFinder::byKey(key);
    co_await store.update(std::move(data), std::move(finder));
}

QCoro::Task<void> ArchiveService::delete_(qint64 key)
{
    LocalStore store = co_await _storeRef();
    LocalFinder finder = LocalFinder::byKey(key);
    co_await store.remove(std::move(finder));
}

QCoro::Task<void> ArchiveService::deleteAll()
{
    // Only the store of the current userId is emptied. If this is the first use of a user's store,
    // _storeRef() moves the older cases in first, and they are deleted along with the rest.
    LocalStore store = co_await _storeRef();
    co_await store.clear();
}

QString ArchiveService::_toPinyinKey(const Json &name)
{
    const QString text = JsonText::textOf(name);
    if (text.isEmpty())
        return text;
    const char16_t first = text.at(0).unicode();
    // This range is the CJK Unified Ideographs block. A rarer character stored as a surrogate pair
    // starts with a unit above 0x9FFF, so its name is returned whole, like a Latin one.
    if (first < 0x4E00 || first > 0x9FFF)
        return text;
    // The key is the initial alone, so all names sharing it compare as equal. "ZZ" sorts behind
    // every single capital letter, "Z" included.
    const char letter = PinyinInitials::letterOf(first);
    return letter ? QString(QLatin1Char(letter)) : QStringLiteral("ZZ");
}

QCoro::Task<std::vector<ArchiveRecord>> ArchiveService::getAll()
{
    LocalStore store = co_await _storeRef();
    std::vector<LocalRecord> records = co_await store.find();

    // Sorting these small entries instead of the records computes each key once and moves no case
    // maps around.
    struct Entry
    {
        QString key;
        std::size_t index;
    };
    std::vector<Entry> order;
    order.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Json &value = records[i].value;
        // The end iterator stands for both a value that is not a map and a map without a name;
        // either way the case sorts by the key of a null value.
        const auto name = value.is_object() ? value.find("name") : value.end();
        order.push_back({_toPinyinKey(name == value.end() ? Json() : *name), i});
    }
    // Equal keys keep the key order, so a list does not reshuffle between loads.
    std::stable_sort(order.begin(), order.end(),
                     [](const Entry &a, const Entry &b) { return a.key < b.key; });

    std::vector<ArchiveRecord> sorted;
    sorted.reserve(records.size());
    // Each index occurs once in order, so no record is moved out twice.
    for (const Entry &entry : order)
        sorted.push_back(withId(std::move(records[entry.index])));
    co_return sorted;
}

QCoro::Task<std::optional<ArchiveRecord>> ArchiveService::findByNameAndTime(QString name, QString time)
{
    LocalStore store = co_await _storeRef();
    LocalFinder finder = byNameAndTime(name, time);
    std::optional<LocalRecord> found = co_await store.findFirst(std::move(finder));
    if (!found)
        co_return std::nullopt;
    co_return withId(std::move(*found));
}

QCoro::Task<bool> ArchiveService::existsByNameAndTime(QString name, QString time)
{
    const std::optional<ArchiveRecord> found = co_await findByNameAndTime(std::move(name), std::move(time));
    co_return found.has_value();
}

QCoro::Task<int> ArchiveService::importCases(std::vector<ArchiveRecord> records)
{
    int saved = 0;
    for (ArchiveRecord &record : records) {
        // Each case is stored by itself: if the third fails, the first two stay and the exception
        // takes the place of the count. saveAll() is the form that saves all or none.
        co_await save(std::move(record));
        ++saved;
    }
    co_return saved;
}

QCoro::Task<std::vector<bool>> ArchiveService::existingOf(std::vector<std::pair<QString, QString>> namesAndTimes)
{
    LocalStore store = co_await _storeRef();
    const std::vector<LocalRecord> records = co_await store.find();
    // Names go in as exact texts and times as keys, so each pair asked for is one lookup in the
    // set instead of a search of the store.
    std::set<std::pair<std::string, CaseTime::Key>> present;
    for (const LocalRecord &record : records) {
        const auto name = record.value.is_object() ? record.value.find("name") : record.value.end();
        const auto time = record.value.is_object() ? record.value.find("time") : record.value.end();
        // Only texts can equal the texts asked for.
        if (name != record.value.end() && name->is_string() && time != record.value.end() && time->is_string())
            present.emplace(name->get<std::string>(), CaseTime::key(JsonText::toQString(time->get<std::string>())));
    }
    std::vector<bool> found;
    found.reserve(namesAndTimes.size());
    // The answers follow the order of the pairs, which importFile() relies on. They speak only of
    // the store as it was read: two equal pairs that it lacks both give false.
    for (const auto &[name, time] : namesAndTimes)
        found.push_back(present.count({JsonText::toStd(name), CaseTime::key(time)}) > 0);
    co_return found;
}

QCoro::Task<std::pair<int, int>> ArchiveService::saveDownloaded(std::vector<ArchiveRecord> cloudCases)
{
    LocalStore store = co_await _storeRef();
    const QString name = store.name();
    int saved = 0;
    int synced = 0;
    // Later cases of the download see the earlier ones, as when they were filed one by one.
    std::function<void(LocalDb::Transaction &)> file = [&](LocalDb::Transaction &transaction) {
        // Reset inside the step, so the counts describe only its latest run.
        saved = 0;
        synced = 0;
        for (ArchiveRecord &cloudCase : cloudCases) {
            const LocalFinder sameCase = byNameAndTime(fieldText(cloudCase, "name"), fieldText(cloudCase, "time"));
            const std::optional<LocalRecord> local = transaction.findFirst(name, sameCase);
            if (!local) {
                Json copy = cloudCase.is_object() ? cloudCase : Json::object();
                // Has to be set before completed(), which would fill a missing flag with false.
                copy["synced"] = true;
                transaction.add(name, completed(std::move(copy)));
                ++saved;
                continue;
            }
            // Only a case equal to its cloud copy is in sync; one that differs keeps its
            // changes for the next upload.
            const auto flag = local->value.find("synced");
            // A flag that is missing or not a boolean counts as not marked; get<bool>() would
            // throw on another type.
            const bool marked = flag != local->value.end() && flag->is_boolean() && flag->get<bool>();
            // Both sides are compared in the form the cloud takes, so a difference it cannot hold
            // does not count: a local timezone of 5.5 equals a cloud one of 5. A case already
            // marked is left alone, even if the cloud copy differs.
            if (!marked && ArchivesModel::cloudForm(local->value) == ArchivesModel::cloudForm(cloudCase)) {
                Json fields = Json::object();
                fields["synced"] = true;
                fields["updatedAt"] = JsonText::toStd(now());
                transaction.update(name, fields, LocalFinder::byKey(local->key));
                ++synced;
            }
        }
    };
    co_await store.database().transaction(std::move(file));
    co_return std::pair<int, int>(saved, synced);
}

QCoro::Task<void> ArchiveService::markSynced(std::vector<qint64> keys)
{
    LocalStore store = co_await _storeRef();
    const QString name = store.name();
    Json fields = Json::object();
    // Only the flag is written; updatedAt stays as it is, unlike in saveDownloaded().
    fields["synced"] = true;
    // One transaction, so that a crash leaves every case as it was or every one marked.
    std::function<void(LocalDb::Transaction &)> mark = [&](LocalDb::Transaction &transaction) {
        for (const qint64 key : keys)
            transaction.update(name, fields, LocalFinder::byKey(key));
    };
    co_await store.database().transaction(std::move(mark));
}

QCoro::Task<void> ArchiveService::markAll(bool synced)
{
    LocalStore store = co_await _storeRef();
    const QString name = store.name();
    Json fields = Json::object();
    fields["synced"] = synced;
    std::function<void(LocalDb::Transaction &)> mark = [&](LocalDb::Transaction &transaction) {
        // The finder carries no condition, so the flag goes to the whole store and not to chosen
        // keys.
        transaction.update(name, fields, LocalFinder());
    };
    co_await store.database().transaction(std::move(mark));
}

QCoro::Task<void> ArchiveService::markAllSynced()
{
    co_await markAll(true);
}

QCoro::Task<void> ArchiveService::markAllUnsynced()
{
    co_await markAll(false);
}
