#pragma once

#include "cases/local_db.h"
#include "utils/json.h"

#include "support/await_task.h"

#include <QDir>
#include <QFloat16>
#include <QFile>
#include <QList>

// Small helpers for looking at a case database file the way a second reader would.
namespace CaseFiles {

inline const QByteArray metaLine = R"({"version":1,"format":1})";

inline QByteArray read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

// The file's lines without their line feeds; a file that does not end with one is reported
// with a last element "<no line feed>".
inline QList<QByteArray> lines(const QString &path)
{
    QByteArray bytes = read(path);
    QList<QByteArray> result;
    if (bytes.isEmpty())
        return result;
    const bool terminated = bytes.endsWith('\n');
    if (terminated)
        bytes.chop(1);
    result = bytes.split('\n');
    if (!terminated)
        result.append("<no line feed>");
    return result;
}

inline std::shared_ptr<LocalDb> open(const QString &path)
{
    return TestAwait::await(LocalDb::open(path));
}

// Opens the file afresh, as the next run of the application would.
inline std::shared_ptr<LocalDb> reopen(const std::shared_ptr<LocalDb> &database)
{
    const QString path = database->path();
    database->close();
    return open(path);
}

inline Json parse(const char *text)
{
    return Json::parse(text);
}

// Every record of every store as {"store": [[key, value], …]}, stores in the order met.
inline Json contents(LocalDb &database)
{
    Json all = Json::object();
    for (const QString &name : database.storeNames()) {
        const auto records = TestAwait::await(database.store(name).find());
        if (records.empty())
            continue;
        Json list = Json::array();
        for (const LocalRecord &record : records) {
            Json pair = Json::array();
            pair.push_back(record.key);
            pair.push_back(record.value);
            list.push_back(pair);
        }
        all[JsonText::toStd(name)] = list;
    }
    return all;
}

inline QStringList damagedCopies(const QString &path)
{
    const QFileInfo info(path);
    return QDir(info.absolutePath()).entryList({info.fileName() + QStringLiteral(".damaged-*")}, QDir::Files);
}

} // namespace CaseFiles
