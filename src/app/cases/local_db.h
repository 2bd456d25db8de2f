#pragma once

#include "utils/json.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class QFile;
class QLockFile;

// The embedded document database behind the case archive: named stores of JSON records, all held
// in memory and kept on disk as a log of JSON lines that is compacted now and then.

// A failure of the database: an open that cannot go on, a value the file cannot hold, or a
// change that did not reach the file (and so did not happen).
class LocalDbException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The file is held by another running process, which alone may write it.
class LocalDbInUse : public LocalDbException
{
public:
    LocalDbInUse();
};

namespace JsonLine {
// Reads one line of the file (any JSON text; the bytes must be UTF-8) as a strict JSON parser
// would, much faster on the long note texts; false when it is not JSON. A lone surrogate
// escape, which strict parsers refuse although it is valid JSON, reads as U+FFFD.
bool parse(std::string_view text, Json &out);
}

// One record as a find returns it: a copy of the stored value.
struct LocalRecord
{
    Json key; // an integer; files of other writers may use texts
    Json value;
};

// Selects records by their key and by fields equal to given values; every condition must hold.
// A finder without conditions selects every record.
class LocalFinder
{
public:
    LocalFinder() = default;

    static LocalFinder byKey(Json key);
    static LocalFinder equals(const QString &field, Json value);

    // Both this finder's conditions and `other`'s.
    LocalFinder operator&&(const LocalFinder &other) const;

    bool matches(const Json &key, const Json &value) const;
    // The key the finder asks for, when it asks for one.
    const Json *keyCondition() const;

private:
    struct Condition
    {
        std::optional<std::string> field; // none: the record's key
        Json value;
    };
    std::vector<Condition> m_conditions;
};

class LocalStore;

// Announces each committed transaction that changed records, whoever committed it, so that a
// view of the records can follow writers it does not know of.
class LocalDbChanges : public QObject
{
    Q_OBJECT

public:
    static LocalDbChanges &instance();

Q_SIGNALS:
    // `path` is the database file's absolute path.
    void changed(const QString &path);
};

// One open database file: its stores in memory, its appends, rewrites and recovery.
class LocalDb : public std::enable_shared_from_this<LocalDb>
{
public:
    struct Stats
    {
        int lineCount = 0;         // lines read or written since the last rewrite
        int obsoleteLineCount = 0; // of those, lines that a later line of the same key replaced
        int compactionCount = 0;
    };

    // The store of record lines that name none.
    static constexpr const char *mainStoreName = "_main";

    // Changes made inside one transaction step. They are in memory at once, so later reads of
    // the same step see them; the database writes them as one append when the step returns and
    // takes them back when the step or the append fails.
    class Transaction
    {
    public:
        std::vector<LocalRecord> find(const QString &store, const LocalFinder &finder = {}) const;
        std::optional<LocalRecord> findFirst(const QString &store, const LocalFinder &finder) const;
        // Stores `value` under the store's next integer key and returns that key.
        qint64 add(const QString &store, Json value);
        // Replaces the named top-level fields of every selected record; returns how many.
        int update(const QString &store, const Json &fields, const LocalFinder &finder);
        int remove(const QString &store, const LocalFinder &finder);
        int clear(const QString &store);

    private:
        friend class LocalDb;
        friend class LocalStore;
        explicit Transaction(LocalDb &db) : m_db(db) {}
        LocalDb &m_db;
    };

    ~LocalDb();
    LocalDb(const LocalDb &) = delete;
    LocalDb &operator=(const LocalDb &) = delete;

    // Opens the file at `path`, or returns the database already open for it: every user of a
    // file shares one database object, so there is one writer per file in the process. The
    // file is held for this process until the database closes: the open throws LocalDbInUse
    // while another process holds it, since writers that cannot see each other's appends
    // would give two cases one key and compact away each other's records.
    static QCoro::Task<std::shared_ptr<LocalDb>> open(QString path);

    // Forgets the database and lets go of the file: the next open of its path reads the file
    // again, and every later operation on this object fails. The application never closes its
    // case database.
    void close();
    bool isClosed() const { return m_closed; }

    const QString &path() const { return m_path; }
    // Where a rewrite builds the new file: "~" followed by the file's name, beside it.
    QString temporaryPath() const;
    int version() const { return m_version; }
    Stats stats() const { return m_stats; }

    // The stores that hold or held records since the open, in the order first met.
    QStringList storeNames() const;

    // A handle on the named store; nothing is written until a record is.
    LocalStore store(const QString &name);

    // Runs `step` alone and commits its changes at its end (see Transaction). A failure of the
    // step or of the append reaches the caller and leaves no trace in memory or in the file.
    QCoro::Task<void> transaction(std::function<void(Transaction &)> step);

    // Rewrites the file with the live records only.
    QCoro::Task<void> compact();

private:
    using RecordKey = std::variant<qint64, std::string>; // integers sort before texts
    struct StoreData
    {
        QString name;
        std::string utf8Name;
        std::string lineMember; // ,"store":"…" or nothing for the main store
        std::map<RecordKey, Json> records;
        qint64 lastIntegerKey = 0; // the highest integer key seen since the open
    };
    struct Undo
    {
        std::size_t store;
        RecordKey key;
        std::optional<Json> previous;
    };
    struct TransactionState
    {
        std::vector<Undo> undo; // one entry per changed record, in the order first changed
        std::set<std::pair<std::size_t, RecordKey>> touched;
        std::vector<qint64> lastIntegerKeys;
        std::size_t storeCount = 0;
    };

    friend class LocalStore;
    explicit LocalDb(QString path);

    void ensureOpen() const;
    void holdFile();
    void openFile();
    void readLines(QFile &file);
    void readLine(std::string_view line, bool firstLine);
    void runTransaction(const std::function<void(Transaction &)> &step);
    void commit();
    void rollback();
    // Appends whole lines; `severalLines` guards an append that must not be found in part.
    void append(const std::string &text, bool severalLines);
    QString pendingPath() const;
    void undoPendingAppend();
    void compactIfWorthwhile();
    bool compactionDue() const;
    void rewrite();
    void keepDamagedCopy();

    StoreData *findStore(const QString &name) const;
    std::size_t storeIndex(const QString &name);
    // Notes the record's state before the transaction's first change to it.
    void touch(std::size_t store, const RecordKey &key, bool takeValue);
    static std::vector<RecordKey> selectKeys(const StoreData &store, const LocalFinder &finder);
    std::string metaLine() const;
    static std::string recordLine(const StoreData &store, const RecordKey &key, const Json *value);
    static Json keyJson(const RecordKey &key);

    QString m_path;
    int m_version = 0;
    Stats m_stats;
    std::vector<std::unique_ptr<StoreData>> m_stores; // in the order first met
    bool m_closed = false;
    // Held while the database is open, beside the file as "<name>.lock".
    std::unique_ptr<QLockFile> m_lock;
    // The file's last line may lack its line feed (a torn write); the next append checks.
    bool m_mayNeedLineBreak = false;
    // The file holds lines that a rewrite would drop (damaged or undecodable ones).
    bool m_holdsDamagedLines = false;
    bool m_damagedAtOpen = false;
    StoreData *m_lastStoreRead = nullptr; // while the open reads lines
    std::optional<TransactionState> m_transaction;
};

// A handle on one named store of a database. Each operation is one transaction.
class LocalStore
{
public:
    LocalStore(std::shared_ptr<LocalDb> database, QString name);

    const QString &name() const { return m_name; }
    LocalDb &database() const { return *m_database; }

    // Stores `value` under a new integer key: one more than the highest the store has seen.
    QCoro::Task<qint64> add(Json value);
    // Replaces the named top-level fields of every selected record; returns how many.
    QCoro::Task<int> update(Json fields, LocalFinder finder);
    QCoro::Task<int> remove(LocalFinder finder);
    // Deletes every record of the store in one transaction.
    QCoro::Task<int> clear();
    // Copies of the selected records in ascending key order.
    QCoro::Task<std::vector<LocalRecord>> find(LocalFinder finder = {}) const;
    QCoro::Task<std::optional<LocalRecord>> findFirst(LocalFinder finder) const;

private:
    std::shared_ptr<LocalDb> m_database;
    QString m_name;
};
