#include "cases/local_db.h"

#include "platform/leftover_files.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <deque>
#include <limits>
#include <set>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// The meta line's member for the revision of the line format. Readers ignore it.
constexpr const char *revisionMember = "format";
constexpr int revision = 1;

// A rewrite hands its lines to the file in pieces of about this size.
constexpr std::size_t rewriteBatchBytes = 5'000'000;

QHash<QString, std::shared_ptr<LocalDb>> &openDatabases()
{
    static QHash<QString, std::shared_ptr<LocalDb>> databases;
    return databases;
}

QString normalisedPath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

std::string describe(const QString &path)
{
    return QFileInfo(path).fileName().toStdString();
}

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t block;
            std::memcpy(&block, p, 8);
            if ((block & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        if (*p < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80, high = 0xBF;
        const unsigned char lead = *p;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (end - p < length || p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i < length; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        }
        p += length;
    }
    return true;
}

// Reads one JSON text the way a strict parser does: the same grammar, numbers of the same
// kinds (an integer without "." or exponent, unsigned when not negative; a real otherwise),
// the last of repeated keys, a leading byte order mark skipped. It spends far less per byte on
// long texts than the general parser, which is most of the time of an open. The input must
// be UTF-8, which the open has checked. A reader serves any number of texts, one after another.
class LineReader
{
public:
    bool read(std::string_view text, Json &out)
    {
        m_p = text.data();
        m_end = text.data() + text.size();
        if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
            m_p += 3;
        skipSpace();
        if (!value(out, 0))
            return false;
        skipSpace();
        return m_p == m_end;
    }

private:
    static constexpr int maxDepth = 1000;
    static constexpr std::uint32_t replacementCharacter = 0xFFFD;

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    bool value(Json &out, int depth)
    {
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '{':
            return object(out, depth + 1);
        case '[':
            return array(out, depth + 1);
        case '"': {
            std::string text;
            if (!string(text))
                return false;
            out = std::move(text);
            return true;
        }
        case 't':
            return literal("true", 4, out, Json(true));
        case 'f':
            return literal("false", 5, out, Json(false));
        case 'n':
            return literal("null", 4, out, Json(nullptr));
        default:
            return number(out);
        }
    }

    bool literal(const char *word, std::ptrdiff_t length, Json &out, Json result)
    {
        if (m_end - m_p < length || std::memcmp(m_p, word, std::size_t(length)) != 0)
            return false;
        m_p += length;
        out = std::move(result);
        return true;
    }

    bool object(Json &out, int depth)
    {
        if (depth > maxDepth)
            return false;
        ++m_p;
        out = Json::object();
        skipSpace();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            return true;
        }
        // The members are gathered first and moved into a map of the right size: a map that
        // grows member by member copies every key (they are const) at each growth.
        while (m_gathered.size() < std::size_t(depth))
            m_gathered.emplace_back();
        std::vector<Member> &gathered = m_gathered[std::size_t(depth) - 1];
        gathered.clear();
        for (;;) {
            skipSpace();
            if (m_p == m_end || *m_p != '"')
                return false;
            Member &member = gathered.emplace_back();
            if (!string(member.first))
                return false;
            skipSpace();
            if (m_p == m_end || *m_p != ':')
                return false;
            ++m_p;
            skipSpace();
            if (!value(member.second, depth))
                return false;
            skipSpace();
            if (m_p == m_end)
                return false;
            if (*m_p == '}') {
                ++m_p;
                break;
            }
            if (*m_p++ != ',')
                return false;
        }
        auto &members = *out.get_ptr<Json::object_t *>();
        members.reserve(gathered.size());
        for (Member &member : gathered) {
            const auto repeated = std::find_if(members.begin(), members.end(),
                                               [&](const auto &kept) { return kept.first == member.first; });
            if (repeated != members.end())
                repeated->second = std::move(member.second); // the last value, the first place
            else
                members.emplace_back(std::move(member.first), std::move(member.second));
        }
        gathered.clear();
        return true;
    }

    bool array(Json &out, int depth)
    {
        if (depth > maxDepth)
            return false;
        ++m_p;
        out = Json::array();
        auto &items = *out.get_ptr<Json::array_t *>();
        skipSpace();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            return true;
        }
        for (;;) {
            skipSpace();
            Json item;
            if (!value(item, depth))
                return false;
            items.push_back(std::move(item));
            skipSpace();
            if (m_p == m_end)
                return false;
            if (*m_p == ']') {
                ++m_p;
                return true;
            }
            if (*m_p++ != ',')
                return false;
        }
    }

    // Whether one of the eight bytes is a quote, a backslash or a control character.
    static bool needsAttention(std::uint64_t block)
    {
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        const auto hasZero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
        const std::uint64_t quote = hasZero(block ^ (ones * '"'));
        const std::uint64_t backslash = hasZero(block ^ (ones * '\\'));
        const std::uint64_t control = (block - ones * 0x20) & ~block & highs;
        return (quote | backslash | control) != 0;
    }

    bool string(std::string &out)
    {
        ++m_p;
        const char *run = m_p;
        while (m_p < m_end) {
            if (m_end - m_p >= 8) {
                std::uint64_t block;
                std::memcpy(&block, m_p, 8);
                if (!needsAttention(block)) {
                    m_p += 8;
                    continue;
                }
            }
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                out.append(run, m_p);
                ++m_p;
                return true;
            }
            if (c == '\\') {
                out.append(run, m_p);
                ++m_p;
                if (!escape(out))
                    return false;
                run = m_p;
                continue;
            }
            if (c < 0x20)
                return false;
            ++m_p;
        }
        return false;
    }

    bool hex4(std::uint32_t &code)
    {
        if (m_end - m_p < 4)
            return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *m_p++;
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= std::uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= std::uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= std::uint32_t(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    bool escape(std::string &out)
    {
        if (m_p == m_end)
            return false;
        switch (*m_p++) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default: return false;
        }
        std::uint32_t code = 0;
        if (!hex4(code))
            return false;
        // A lone surrogate is valid JSON: another writer cut a text inside a character. It
        // reads as U+FFFD, as in other readers, so that the record it sits in is kept.
        if (code >= 0xDC00 && code <= 0xDFFF)
            code = replacementCharacter;
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            const char *afterHigh = m_p;
            if (m_end - m_p >= 2 && m_p[0] == '\\' && m_p[1] == 'u') {
                m_p += 2;
                if (!hex4(low))
                    return false;
            }
            if (low >= 0xDC00 && low <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else {
                // What follows is read on its own, escape or not.
                m_p = afterHigh;
                code = replacementCharacter;
            }
        }
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
        return true;
    }

    bool digits()
    {
        const char *start = m_p;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
            ++m_p;
        return m_p != start;
    }

    bool number(Json &out)
    {
        const char *start = m_p;
        if (*m_p == '-')
            ++m_p;
        if (m_p == m_end)
            return false;
        if (*m_p == '0')
            ++m_p;
        else if (!(*m_p >= '1' && *m_p <= '9') || !digits())
            return false;
        bool real = false;
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            real = true;
            if (!digits())
                return false;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            real = true;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (!digits())
                return false;
        }
        if (!real) {
            // Integers too large for 64 bits become reals, as in other readers.
            if (*start == '-') {
                std::int64_t integer = 0;
                if (std::from_chars(start, m_p, integer).ec == std::errc()) {
                    out = integer;
                    return true;
                }
            } else {
                std::uint64_t integer = 0;
                if (std::from_chars(start, m_p, integer).ec == std::errc()) {
                    out = integer;
                    return true;
                }
            }
        }
        double real_value = 0;
        const auto result = std::from_chars(start, m_p, real_value);
        if (result.ec == std::errc::result_out_of_range) {
            // Beyond the range of doubles: an overflow is no number, an underflow is (nearly) zero.
            static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
            const std::string text(start, m_p);
            real_value = strtod_l(text.c_str(), nullptr, cLocale);
        } else if (result.ec != std::errc()) {
            return false;
        }
        if (!std::isfinite(real_value))
            return false;
        out = real_value;
        return true;
    }

    using Member = std::pair<std::string, Json>;

    const char *m_p = nullptr;
    const char *m_end = nullptr;
    // One list per depth of nesting; a deque, so that a deeper level's list leaves the others in place.
    std::deque<std::vector<Member>> m_gathered;
};

bool startsWithAt(const std::string &key)
{
    return !key.empty() && key.front() == '@';
}

bool needsAtWrap(const Json &object)
{
    return object.size() == 1 && startsWithAt(object.begin().key());
}

// Throws for what the file cannot hold; tells whether some map needs the "@" wrap.
bool checkStorable(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::number_float:
        if (!std::isfinite(value.get<double>()))
            throw LocalDbException("cannot store a number that is not finite");
        return false;
    case Json::value_t::binary:
    case Json::value_t::discarded:
        throw LocalDbException("cannot store a value of this kind");
    case Json::value_t::array: {
        bool wrap = false;
        for (const Json &item : value)
            wrap = checkStorable(item) || wrap;
        return wrap;
    }
    case Json::value_t::object: {
        bool wrap = needsAtWrap(value);
        for (auto it = value.begin(); it != value.end(); ++it)
            wrap = checkStorable(it.value()) || wrap;
        return wrap;
    }
    default:
        return false;
    }
}

// A map whose only key begins with "@" would read back as a typed value; it is stored inside
// {"@": …}, and its content as it is, since a reader takes that content without decoding it.
Json wrapped(const Json &value)
{
    if (value.is_object()) {
        Json result = Json::object();
        if (needsAtWrap(value)) {
            result["@"] = value;
            return result;
        }
        for (auto it = value.begin(); it != value.end(); ++it)
            result[it.key()] = wrapped(it.value());
        return result;
    }
    if (value.is_array()) {
        Json result = Json::array();
        for (const Json &item : value)
            result.push_back(wrapped(item));
        return result;
    }
    return value;
}

// A found record's copy of a stored value. Callers add a member to the map they find (the
// archive adds the record's key): the copy has room for one, so that adding it moves no member.
Json foundCopy(const Json &value)
{
    if (!value.is_object())
        return value;
    Json copy = Json::object();
    auto &members = *copy.get_ptr<Json::object_t *>();
    members.reserve(value.size() + 1);
    for (auto it = value.begin(); it != value.end(); ++it)
        members.emplace_back(it.key(), it.value());
    return copy;
}

std::string dumpStrict(const Json &value)
{
    try {
        return value.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception &error) {
        throw LocalDbException(std::string("cannot store the value: ") + error.what());
    }
}

std::string encodeValue(const Json &value)
{
    return checkStorable(value) ? dumpStrict(wrapped(value)) : dumpStrict(value);
}

void decodeValue(Json &value)
{
    if (value.is_object()) {
        if (value.size() == 1 && value.begin().key() == "@") {
            Json inner = std::move(value.begin().value());
            value = std::move(inner);
            return;
        }
        for (auto it = value.begin(); it != value.end(); ++it)
            decodeValue(it.value());
    } else if (value.is_array()) {
        for (Json &item : value)
            decodeValue(item);
    }
}

// Hands `handle` every piece of the file between two line breaks (a line feed or a carriage
// return each), with the break that ends it ('\0' for a last piece without one), until `handle`
// returns false; returns whether it never did. Tells in `endsWithoutBreak` whether the file's
// last byte is no line break. A buffer of the whole file would be fresh memory of the file's size,
// which costs more to map than the reading; a piece at a time reuses the same memory.
template<class Handle>
bool forEachPieceOf(QFile &file, bool &endsWithoutBreak, Handle &&handle)
{
    constexpr std::size_t readBytes = 1 << 20;
    std::string buffer;
    std::size_t start = 0; // the first byte not handed out
    endsWithoutBreak = false;
    for (;;) {
        buffer.erase(0, start);
        start = 0;
        const std::size_t kept = buffer.size();
        buffer.resize(kept + readBytes);
        const qint64 read = file.read(buffer.data() + kept, qint64(readBytes));
        if (read < 0)
            throw LocalDbException("cannot read " + describe(file.fileName()) + ": "
                                   + file.errorString().toStdString());
        buffer.resize(kept + std::size_t(read));
        if (read == 0)
            break;
        endsWithoutBreak = buffer.back() != '\n' && buffer.back() != '\r';
        const char *const text = buffer.data();
        const char *const end = text + buffer.size();
        const char *p = text + kept;
        while (p < end) {
            const auto *feed = static_cast<const char *>(std::memchr(p, '\n', std::size_t(end - p)));
            const char *const searchEnd = feed ? feed : end;
            const auto *ret = static_cast<const char *>(std::memchr(p, '\r', std::size_t(searchEnd - p)));
            const char *const lineBreak = ret ? ret : feed;
            if (!lineBreak)
                break;
            if (!handle(std::string_view(text + start, std::size_t(lineBreak - text) - start), *lineBreak))
                return false;
            start = std::size_t(lineBreak - text) + 1;
            p = lineBreak + 1;
        }
    }
    if (start < buffer.size())
        return handle(std::string_view(buffer.data() + start, buffer.size() - start), '\0');
    return true;
}

// Each open that finds damaged lines keeps a copy of the file before dropping them; the newest
// few are enough to look into, and more would fill the documents folder with whole databases.
constexpr int keptDamagedCopies = 3;

// Removes all but the newest copies named <path>.damaged-<yyyyMMdd-HHmmss>[-<n>].
void removeOldDamagedCopies(const QString &path)
{
    const QFileInfo database(path);
    const QString prefix = database.fileName() + QStringLiteral(".damaged-");
    const QDir folder = database.absoluteDir();
    struct Copy
    {
        QString stamp;
        int number;
        QString name;
    };
    std::vector<Copy> copies;
    for (const QString &name : folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        const QString stamp = name.mid(prefix.size(), 15);
        const QString rest = name.mid(prefix.size() + 15);
        bool numbered = rest.isEmpty();
        const int number = rest.isEmpty() ? 1 : rest.mid(1).toInt(&numbered);
        if (stamp.size() == 15 && numbered && (rest.isEmpty() || rest.startsWith(QLatin1Char('-'))))
            copies.push_back({stamp, number, name});
    }
    if (copies.size() <= std::size_t(keptDamagedCopies))
        return;
    std::sort(copies.begin(), copies.end(), [](const Copy &a, const Copy &b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.number > b.number;
    });
    for (std::size_t i = keptDamagedCopies; i < copies.size(); ++i)
        QFile::remove(folder.filePath(copies[i].name));
}

void syncDirectory(const QString &directory)
{
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool JsonLine::parse(std::string_view text, Json &out)
{
    // The open reads its lines one by one; a reader per thread keeps its room between them.
    thread_local LineReader reader;
    return reader.read(text, out);
}

// ---------------------------------------------------------------------------------------------
// LocalFinder

LocalFinder LocalFinder::byKey(Json key)
{
    LocalFinder finder;
    finder.m_conditions.push_back({std::nullopt, std::move(key)});
    return finder;
}

LocalFinder LocalFinder::equals(const QString &field, Json value)
{
    LocalFinder finder;
    finder.m_conditions.push_back({field.toStdString(), std::move(value)});
    return finder;
}

LocalFinder LocalFinder::operator&&(const LocalFinder &other) const
{
    LocalFinder both = *this;
    both.m_conditions.insert(both.m_conditions.end(), other.m_conditions.begin(),
                             other.m_conditions.end());
    return both;
}

const Json *LocalFinder::keyCondition() const
{
    for (const Condition &condition : m_conditions) {
        if (!condition.field)
            return &condition.value;
    }
    return nullptr;
}

bool LocalFinder::matches(const Json &key, const Json &value) const
{
    for (const Condition &condition : m_conditions) {
        if (!condition.field) {
            if (key != condition.value)
                return false;
            continue;
        }
        if (!value.is_object())
            return false;
        const auto found = value.find(*condition.field);
        if (found == value.end() || *found != condition.value)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// LocalDbChanges

LocalDbChanges &LocalDbChanges::instance()
{
    static LocalDbChanges changes;
    return changes;
}

// ---------------------------------------------------------------------------------------------
// LocalDb

LocalDbInUse::LocalDbInUse()
    : LocalDbException("琼枢手记已在运行，案例库由它使用；请在已打开的窗口中继续")
{
}

LocalDb::LocalDb(QString path) : m_path(std::move(path)) {}

LocalDb::~LocalDb() = default;

QCoro::Task<std::shared_ptr<LocalDb>> LocalDb::open(QString path)
{
    const QString key = normalisedPath(path);
    auto &databases = openDatabases();
    // (co_return of a named object lets QCoro move from it, so the registry's entry is copied.)
    if (const auto found = databases.constFind(key); found != databases.cend())
        co_return std::shared_ptr<LocalDb>(*found);
    // The open runs to its end without giving way, so no second open of the path can start
    // in between and two objects never write one file.
    std::shared_ptr<LocalDb> database(new LocalDb(key));
    database->holdFile();
    database->openFile();
    databases.insert(key, database);
    co_return database;
}

void LocalDb::close()
{
    auto &databases = openDatabases();
    const auto found = databases.constFind(m_path);
    if (found != databases.cend() && found->get() == this)
        databases.erase(found);
    m_closed = true;
    m_lock.reset();
}

QString LocalDb::temporaryPath() const
{
    const QFileInfo info(m_path);
    return info.absolutePath() + QStringLiteral("/~") + info.fileName();
}

void LocalDb::ensureOpen() const
{
    if (m_closed)
        throw LocalDbException("the database " + describe(m_path) + " is closed");
}

QStringList LocalDb::storeNames() const
{
    QStringList names;
    for (const auto &store : m_stores)
        names.append(store->name);
    return names;
}

LocalStore LocalDb::store(const QString &name)
{
    return LocalStore(shared_from_this(), name);
}

void LocalDb::holdFile()
{
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        throw LocalDbException("cannot create the folder of " + describe(m_path));
    const QString lockPath = m_path + QStringLiteral(".lock");
    // A lock left by a holder that was killed, even part-written, must not keep the cases shut.
    LeftoverFiles::removeStaleLock(lockPath);
    auto lock = std::make_unique<QLockFile>(lockPath);
    // Held for as long as the program runs: a lock turns stale only with its process, never
    // by its age.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            throw LocalDbInUse();
        throw LocalDbException("cannot lock " + describe(m_path));
    }
    m_lock = std::move(lock);
}

void LocalDb::openFile()
{
    const QString temporary = temporaryPath();
    if (!QFileInfo::exists(m_path)) {
        if (QFileInfo::exists(temporary)) {
            // A rewrite of another writer stopped between removing the file and renaming the
            // complete new one.
            if (!QFile::rename(temporary, m_path))
                throw LocalDbException("cannot restore " + describe(m_path) + " from its rewrite");
            // A size noted for the file that is gone says nothing about this one.
            QFile::remove(pendingPath());
        } else {
            if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
                throw LocalDbException("cannot create the folder of " + describe(m_path));
            QFile created(m_path);
            if (!created.open(QIODevice::WriteOnly))
                throw LocalDbException("cannot create " + describe(m_path) + ": "
                                       + created.errorString().toStdString());
        }
    }

    undoPendingAppend();

    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw LocalDbException("cannot read " + describe(m_path) + ": " + file.errorString().toStdString());
    readLines(file);
    file.close();

    if (m_version == 0) {
        m_version = 1;
        // A damaged file is rewritten below, meta line first.
        if (!m_damagedAtOpen) {
            append(metaLine(), false);
            ++m_stats.lineCount;
        }
    }
    if (m_damagedAtOpen || compactionDue())
        rewrite();
    m_damagedAtOpen = false;
    m_lastStoreRead = nullptr;
    removeOldDamagedCopies(m_path);
}

void LocalDb::readLines(QFile &file)
{
    bool first = true;
    bool afterReturn = false;
    const bool utf8 = forEachPieceOf(file, m_mayNeedLineBreak, [&](std::string_view line, char ending) {
        // A carriage return and a line feed together end one line.
        if (afterReturn && line.empty() && ending == '\n') {
            afterReturn = false;
            return true;
        }
        afterReturn = ending == '\r';
        if (!isValidUtf8(line))
            return false;
        ++m_stats.lineCount;
        readLine(line, first);
        first = false;
        return true;
    });
    if (utf8)
        return;

    // Not UTF-8 as a whole: the file is read again, and every piece between line breaks is read
    // on its own; a piece that is not UTF-8 is passed over. It stays in the file until the next
    // rewrite.
    m_stores.clear();
    m_lastStoreRead = nullptr;
    m_stats = Stats();
    m_version = 0;
    m_damagedAtOpen = false;
    m_holdsDamagedLines = false;
    if (!file.seek(0))
        throw LocalDbException("cannot read " + describe(m_path) + ": " + file.errorString().toStdString());
    first = true;
    forEachPieceOf(file, m_mayNeedLineBreak, [&](std::string_view piece, char) {
        if (piece.empty())
            return true;
        ++m_stats.lineCount;
        if (!isValidUtf8(piece)) {
            m_holdsDamagedLines = true;
            return true;
        }
        readLine(piece, first);
        first = false;
        return true;
    });
}

void LocalDb::readLine(std::string_view line, bool firstLine)
{
    const auto damaged = [this] {
        m_damagedAtOpen = true;
        m_holdsDamagedLines = true;
    };

    Json parsed;
    if (!JsonLine::parse(line, parsed)) {
        damaged(); // a torn write, or text that never was a line of this file
        return;
    }
    if (!parsed.is_object())
        throw LocalDbException("a line of " + describe(m_path) + " is not a JSON object");

    const auto keyMember = parsed.find("key");
    if (keyMember != parsed.end() && !keyMember->is_null()) {
        std::optional<RecordKey> key;
        if (keyMember->is_number_integer() && !keyMember->is_number_unsigned())
            key = keyMember->get<qint64>();
        else if (keyMember->is_number_unsigned()
                 && keyMember->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max()))
            key = qint64(keyMember->get<std::uint64_t>());
        else if (keyMember->is_string())
            key = keyMember->get<std::string>();
        if (!key) {
            damaged();
            return;
        }

        const std::string *storeName = nullptr;
        const auto storeMember = parsed.find("store");
        if (storeMember != parsed.end() && !storeMember->is_null()) {
            if (!storeMember->is_string()) {
                damaged();
                return;
            }
            storeName = &storeMember->get_ref<const std::string &>();
        }

        const auto deletedMember = parsed.find("deleted");
        const bool deleted = deletedMember != parsed.end() && deletedMember->is_boolean()
                             && deletedMember->get<bool>();
        const auto valueMember = parsed.find("value");
        if (!deleted && (valueMember == parsed.end() || valueMember->is_null())) {
            damaged();
            return;
        }
        if (firstLine)
            damaged(); // the record is kept; the rewrite puts a meta line first

        // Most lines name the store of the line before.
        const std::string &wanted = storeName ? *storeName : std::string(mainStoreName);
        if (!m_lastStoreRead || m_lastStoreRead->utf8Name != wanted)
            m_lastStoreRead = m_stores[storeIndex(JsonText::toQString(wanted))].get();
        StoreData &store = *m_lastStoreRead;
        const auto existing = store.records.find(*key);
        if (existing != store.records.end())
            ++m_stats.obsoleteLineCount;
        if (deleted) {
            if (existing != store.records.end())
                store.records.erase(existing);
        } else {
            Json &value = *valueMember;
            decodeValue(value);
            if (existing != store.records.end())
                existing->second = std::move(value);
            else
                store.records.emplace(std::move(*key), std::move(value));
        }
        if (const auto *integer = std::get_if<qint64>(&*key); integer && *integer > store.lastIntegerKey)
            store.lastIntegerKey = *integer;
        return;
    }

    const auto versionMember = parsed.find("version");
    if (versionMember != parsed.end() && !versionMember->is_null()) {
        const auto codec = parsed.find("codec");
        if (codec != parsed.end() && !codec->is_null())
            throw LocalDbException("Invalid codec signature");
        if (!versionMember->is_number_integer()) {
            damaged();
            return;
        }
        m_version = int(versionMember->get<qint64>());
        return;
    }

    damaged(); // an object that is neither a record nor a meta line
}

LocalDb::StoreData *LocalDb::findStore(const QString &name) const
{
    for (const auto &store : m_stores) {
        if (store->name == name)
            return store.get();
    }
    return nullptr;
}

std::size_t LocalDb::storeIndex(const QString &name)
{
    for (std::size_t i = 0; i < m_stores.size(); ++i) {
        if (m_stores[i]->name == name)
            return i;
    }
    auto store = std::make_unique<StoreData>();
    store->name = name;
    store->utf8Name = JsonText::toStd(name);
    if (name != QLatin1String(mainStoreName))
        store->lineMember = ",\"store\":" + dumpStrict(Json(JsonText::toStd(name)));
    m_stores.push_back(std::move(store));
    return m_stores.size() - 1;
}

Json LocalDb::keyJson(const RecordKey &key)
{
    if (const auto *integer = std::get_if<qint64>(&key))
        return Json(*integer);
    return Json(std::get<std::string>(key));
}

std::string LocalDb::metaLine() const
{
    Json meta = Json::object();
    meta["version"] = m_version;
    meta[revisionMember] = revision;
    return meta.dump() + '\n';
}

std::string LocalDb::recordLine(const StoreData &store, const RecordKey &key, const Json *value)
{
    std::string line = "{\"key\":";
    if (const auto *integer = std::get_if<qint64>(&key))
        line += std::to_string(*integer);
    else
        line += dumpStrict(Json(std::get<std::string>(key)));
    if (!value)
        line += ",\"deleted\":true";
    line += store.lineMember;
    if (value) {
        line += ",\"value\":";
        line += encodeValue(*value);
    }
    line += "}\n";
    return line;
}

QString LocalDb::pendingPath() const
{
    return m_path + QStringLiteral(".pending");
}

void LocalDb::undoPendingAppend()
{
    QFile pending(pendingPath());
    if (!pending.exists())
        return;
    // The size of the file before an append of several lines that did not end: the lines that
    // reached the file are taken back, so that no commit is found in part.
    // Only a size written whole (it ends with its line feed) is trusted: a torn one was cut
    // before the append began.
    bool number = false;
    qint64 size = 0;
    if (pending.open(QIODevice::ReadOnly)) {
        const QByteArray content = pending.readAll();
        if (content.endsWith('\n'))
            size = content.chopped(1).toLongLong(&number);
    }
    pending.close();
    QFile file(m_path);
    if (number && size >= 0 && size <= file.size() && !file.resize(size))
        throw LocalDbException("cannot take back the unfinished commit of " + describe(m_path));
    if (!pending.remove())
        throw LocalDbException("cannot remove " + describe(pendingPath()));
}

void LocalDb::append(const std::string &text, bool severalLines)
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        throw LocalDbException("cannot write " + describe(m_path) + ": " + file.errorString().toStdString());
    const qint64 sizeBefore = file.size();

    // A kill can tear an append between two of its lines, and every whole line before the tear
    // would count at the next open. So the size before goes beside the file while the lines
    // are written; an open that finds it cuts the file back to that size.
    std::optional<QFile> pending;
    if (severalLines) {
        pending.emplace(pendingPath());
        const QByteArray size = QByteArray::number(sizeBefore) + '\n';
        if (!pending->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
            || pending->write(size) != size.size()) {
            pending->remove();
            throw LocalDbException("cannot write " + describe(pendingPath()) + ": "
                                   + pending->errorString().toStdString());
        }
        pending->close();
    }

    // A line torn by a crash or by a failed write must not swallow the next one.
    std::string withBreak;
    std::string_view out = text;
    if (m_mayNeedLineBreak && sizeBefore > 0 && !file.isSequential()) {
        char last = 0;
        if (!file.seek(sizeBefore - 1) || file.read(&last, 1) != 1)
            throw LocalDbException("cannot read the end of " + describe(m_path));
        if (last != '\n' && last != '\r') {
            withBreak = '\n' + text;
            out = withBreak;
        }
    }

    if (file.write(out.data(), qint64(out.size())) != qint64(out.size())) {
        const std::string reason = file.errorString().toStdString();
        // Take back a partial line so that the file stays as memory is; should that fail too,
        // the next append starts on a fresh line and the next open skips the fragment.
        if (file.resize(sizeBefore) && pending)
            pending->remove();
        m_mayNeedLineBreak = true;
        throw LocalDbException("cannot write " + describe(m_path) + ": " + reason);
    }
    m_mayNeedLineBreak = false;
    // Should the removal fail, the next open takes back a commit that the caller saw fail.
    if (pending && !pending->remove()) {
        file.resize(sizeBefore);
        m_mayNeedLineBreak = true;
        throw LocalDbException("cannot remove " + describe(pendingPath()));
    }
}

void LocalDb::touch(std::size_t store, const RecordKey &key, bool takeValue)
{
    TransactionState &state = *m_transaction;
    if (!state.touched.insert({store, key}).second)
        return;
    auto &records = m_stores[store]->records;
    const auto found = records.find(key);
    std::optional<Json> previous;
    if (found != records.end())
        previous = takeValue ? std::move(found->second) : found->second;
    state.undo.push_back({store, key, std::move(previous)});
}

void LocalDb::runTransaction(const std::function<void(Transaction &)> &step)
{
    ensureOpen();
    if (m_transaction)
        throw LocalDbException("a transaction cannot start inside another");
    m_transaction = TransactionState{};
    TransactionState &state = *m_transaction;
    state.storeCount = m_stores.size();
    state.lastIntegerKeys.reserve(m_stores.size());
    for (const auto &store : m_stores)
        state.lastIntegerKeys.push_back(store->lastIntegerKey);

    Transaction transaction(*this);
    bool changed = false;
    try {
        step(transaction);
        changed = !state.undo.empty();
        commit();
    } catch (...) {
        rollback();
        m_transaction.reset();
        throw;
    }
    m_transaction.reset();
    if (changed) {
        compactIfWorthwhile();
        Q_EMIT LocalDbChanges::instance().changed(m_path);
    }
}

void LocalDb::commit()
{
    const TransactionState &state = *m_transaction;
    std::string text;
    int lines = 0;
    int obsolete = 0;
    for (const Undo &undo : state.undo) {
        const StoreData &store = *m_stores[undo.store];
        const auto found = store.records.find(undo.key);
        const Json *current = found == store.records.end() ? nullptr : &found->second;
        if (!current && !undo.previous)
            continue; // added and deleted again within the step
        text += recordLine(store, undo.key, current);
        ++lines;
        if (undo.previous)
            ++obsolete;
    }
    if (!text.empty())
        append(text, lines > 1);
    m_stats.lineCount += lines;
    m_stats.obsoleteLineCount += obsolete;
}

void LocalDb::rollback()
{
    TransactionState &state = *m_transaction;
    for (auto undo = state.undo.rbegin(); undo != state.undo.rend(); ++undo) {
        auto &records = m_stores[undo->store]->records;
        if (undo->previous)
            records.insert_or_assign(undo->key, std::move(*undo->previous));
        else
            records.erase(undo->key);
    }
    for (std::size_t i = 0; i < state.storeCount; ++i)
        m_stores[i]->lastIntegerKey = state.lastIntegerKeys[i];
    m_stores.resize(state.storeCount);
}

bool LocalDb::compactionDue() const
{
    return m_stats.obsoleteLineCount > 5
           && double(m_stats.obsoleteLineCount) / double(m_stats.lineCount) > 0.2;
}

void LocalDb::compactIfWorthwhile()
{
    if (!compactionDue())
        return;
    try {
        rewrite();
    } catch (const std::exception &error) {
        // The change itself is in the file; the file only keeps its obsolete lines for now.
        qWarning().noquote() << "[LocalDb] rewrite of" << QFileInfo(m_path).fileName()
                             << "failed:" << error.what();
    }
}

void LocalDb::keepDamagedCopy()
{
    const QString base = m_path + QStringLiteral(".damaged-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = base;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    if (!QFile::copy(m_path, target))
        throw LocalDbException("cannot keep a copy of " + describe(m_path) + " before dropping its damaged lines");
    removeOldDamagedCopies(m_path);
}

void LocalDb::rewrite()
{
    if (m_holdsDamagedLines)
        keepDamagedCopy();

    const QString temporary = temporaryPath();
    QFile::remove(temporary);
    QFile out(temporary);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw LocalDbException("cannot create the rewrite of " + describe(m_path) + ": "
                               + out.errorString().toStdString());
    const auto fail = [&](const char *what) {
        const std::string reason = out.errorString().toStdString();
        out.close();
        QFile::remove(temporary);
        throw LocalDbException(std::string(what) + " " + describe(m_path) + ": " + reason);
    };

    // Grown as it fills rather than reserved at its cap: most databases are far smaller.
    std::string batch;
    const auto flush = [&] {
        if (out.write(batch.data(), qint64(batch.size())) != qint64(batch.size()))
            fail("cannot write the rewrite of");
        batch.clear();
    };
    int lines = 1;
    batch += metaLine();
    for (const auto &store : m_stores) {
        for (const auto &[key, value] : store->records) {
            batch += recordLine(*store, key, &value);
            ++lines;
            if (batch.size() > rewriteBatchBytes)
                flush();
        }
    }
    flush();
    // The new file must be whole on disk before it takes the old one's place.
    if (!out.flush() || ::fsync(out.handle()) != 0)
        fail("cannot flush the rewrite of");
    out.close();
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(m_path).constData()) != 0) {
        QFile::remove(temporary);
        throw LocalDbException("cannot replace " + describe(m_path) + " by its rewrite");
    }
    syncDirectory(QFileInfo(m_path).absolutePath());

    m_stats.lineCount = lines;
    m_stats.obsoleteLineCount = 0;
    ++m_stats.compactionCount;
    m_mayNeedLineBreak = false;
    m_holdsDamagedLines = false;
}

QCoro::Task<void> LocalDb::transaction(std::function<void(Transaction &)> step)
{
    runTransaction(step);
    co_return;
}

QCoro::Task<void> LocalDb::compact()
{
    ensureOpen();
    rewrite();
    co_return;
}

// ---------------------------------------------------------------------------------------------
// LocalDb::Transaction

std::vector<LocalDb::RecordKey> LocalDb::selectKeys(const StoreData &store, const LocalFinder &finder)
{
    std::vector<RecordKey> selected;
    if (const Json *wanted = finder.keyCondition()) {
        // A look-up by key needs no scan.
        std::optional<RecordKey> key;
        if (wanted->is_number_integer()
            && (!wanted->is_number_unsigned()
                || wanted->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max())))
            key = wanted->get<qint64>();
        else if (wanted->is_string())
            key = wanted->get<std::string>();
        if (key) {
            const auto found = store.records.find(*key);
            if (found != store.records.end() && finder.matches(*wanted, found->second))
                selected.push_back(found->first);
        }
        return selected;
    }
    for (const auto &[key, value] : store.records) {
        if (finder.matches(keyJson(key), value))
            selected.push_back(key);
    }
    return selected;
}

std::vector<LocalRecord> LocalDb::Transaction::find(const QString &store, const LocalFinder &finder) const
{
    std::vector<LocalRecord> found;
    const StoreData *data = m_db.findStore(store);
    if (!data)
        return found;
    if (finder.keyCondition()) {
        for (const RecordKey &key : selectKeys(*data, finder))
            found.push_back({keyJson(key), foundCopy(data->records.at(key))});
        return found;
    }
    // One pass over the records, without looking each selected one up again.
    for (const auto &[recordKey, value] : data->records) {
        Json key = keyJson(recordKey);
        if (finder.matches(key, value))
            found.push_back({std::move(key), foundCopy(value)});
    }
    return found;
}

std::optional<LocalRecord> LocalDb::Transaction::findFirst(const QString &store, const LocalFinder &finder) const
{
    if (const StoreData *data = m_db.findStore(store)) {
        if (finder.keyCondition()) {
            const std::vector<RecordKey> keys = selectKeys(*data, finder);
            if (!keys.empty())
                return LocalRecord{keyJson(keys.front()), foundCopy(data->records.at(keys.front()))};
            return std::nullopt;
        }
        for (const auto &[recordKey, value] : data->records) {
            Json key = keyJson(recordKey);
            if (finder.matches(key, value))
                return LocalRecord{std::move(key), foundCopy(value)};
        }
    }
    return std::nullopt;
}

qint64 LocalDb::Transaction::add(const QString &store, Json value)
{
    if (value.is_null() || value.is_discarded())
        throw LocalDbException("a record needs a value");
    const std::size_t index = m_db.storeIndex(store);
    StoreData &data = *m_db.m_stores[index];
    qint64 key = data.lastIntegerKey;
    do {
        if (key == std::numeric_limits<qint64>::max())
            throw LocalDbException("the store " + store.toStdString() + " has no integer key left");
        ++key;
    } while (data.records.count(RecordKey(key)));
    data.lastIntegerKey = key;
    m_db.touch(index, key, false);
    data.records.emplace(key, std::move(value));
    return key;
}

int LocalDb::Transaction::update(const QString &store, const Json &fields, const LocalFinder &finder)
{
    if (!fields.is_object())
        throw LocalDbException("an update needs a map of fields");
    StoreData *data = m_db.findStore(store);
    if (!data)
        return 0;
    const std::size_t index = m_db.storeIndex(store);
    const std::vector<RecordKey> selected = selectKeys(*data, finder);
    for (const RecordKey &key : selected) {
        m_db.touch(index, key, false);
        Json &value = data->records.at(key);
        if (!value.is_object())
            value = Json::object();
        for (auto it = fields.begin(); it != fields.end(); ++it)
            value[it.key()] = it.value();
    }
    return int(selected.size());
}

int LocalDb::Transaction::remove(const QString &store, const LocalFinder &finder)
{
    StoreData *data = m_db.findStore(store);
    if (!data)
        return 0;
    const std::size_t index = m_db.storeIndex(store);
    const std::vector<RecordKey> selected = selectKeys(*data, finder);
    for (const RecordKey &key : selected) {
        m_db.touch(index, key, true);
        data->records.erase(key);
    }
    return int(selected.size());
}

int LocalDb::Transaction::clear(const QString &store)
{
    return remove(store, LocalFinder());
}

// ---------------------------------------------------------------------------------------------
// LocalStore

LocalStore::LocalStore(std::shared_ptr<LocalDb> database, QString name)
    : m_database(std::move(database)), m_name(std::move(name))
{
}

QCoro::Task<qint64> LocalStore::add(Json value)
{
    qint64 key = 0;
    std::function<void(LocalDb::Transaction &)> step = [&](LocalDb::Transaction &t) {
        key = t.add(m_name, std::move(value));
    };
    co_await m_database->transaction(std::move(step));
    co_return key;
}

QCoro::Task<int> LocalStore::update(Json fields, LocalFinder finder)
{
    int count = 0;
    std::function<void(LocalDb::Transaction &)> step = [&](LocalDb::Transaction &t) {
        count = t.update(m_name, fields, finder);
    };
    co_await m_database->transaction(std::move(step));
    co_return count;
}

QCoro::Task<int> LocalStore::remove(LocalFinder finder)
{
    int count = 0;
    std::function<void(LocalDb::Transaction &)> step = [&](LocalDb::Transaction &t) {
        count = t.remove(m_name, finder);
    };
    co_await m_database->transaction(std::move(step));
    co_return count;
}

QCoro::Task<int> LocalStore::clear()
{
    int count = 0;
    std::function<void(LocalDb::Transaction &)> step = [&](LocalDb::Transaction &t) { count = t.clear(m_name); };
    co_await m_database->transaction(std::move(step));
    co_return count;
}

// Finds read the committed records in memory and take no turn among the transactions.
QCoro::Task<std::vector<LocalRecord>> LocalStore::find(LocalFinder finder) const
{
    m_database->ensureOpen();
    co_return LocalDb::Transaction(*m_database).find(m_name, finder);
}

QCoro::Task<std::optional<LocalRecord>> LocalStore::findFirst(LocalFinder finder) const
{
    m_database->ensureOpen();
    co_return LocalDb::Transaction(*m_database).findFirst(m_name, finder);
}
