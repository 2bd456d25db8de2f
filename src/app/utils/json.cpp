/*
 * Converts between JSON values, Qt strings and UTF-8 standard strings. textOf() picks a form by
 * the value's type and leaves reals to realText(), while encode() and decode() handle whole
 * documents.
 */
#include "utils/json.h"

#include "utils/whole_number.h"

#include <array>
#include <charconv>

namespace JsonText {

QString realText(double value)
{
    // The longest fixed forms, those of tiny numbers, take about 330 characters, so 400 are
    // enough. No terminating null is written; the length comes from result.ptr.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer.data(), int(result.ptr - buffer.data()));
    // 120 comes out as "120" and gets ".0"; infinities and NaN stay as they are.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1String("inf"))
        && !text.contains(QLatin1String("nan")))
        text += QLatin1String(".0");
    return text;
}

Json integerWhenWhole(double value)
{
    if (const std::optional<qint64> whole = WholeNumber::exact<qint64>(value))
        return *whole;
    return value;
}

QString textOf(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::string:
        return toQString(value.get_ref<const std::string &>());
    case Json::value_t::number_integer:
        return QString::number(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return QString::number(value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return realText(value.get<double>());
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::null:
    case Json::value_t::discarded:
        return {};
    default:
        // Invalid UTF-8 becomes replacement characters, so showing a value does not throw for it.
        return toQString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

QByteArray encode(const Json &value)
{
    // Strict here: invalid UTF-8 throws instead of being sent altered.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::strict);
    return QByteArray(text.data(), qsizetype(text.size()));
}

Json decode(const QString &text)
{
    return Json::parse(toStd(text));
}

QString toQString(const std::string &text)
{
    // The length is passed along, so text with a null character inside is not cut short.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string toStd(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), std::size_t(utf8.size()));
}

} // namespace JsonText
