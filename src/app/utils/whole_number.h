#pragma once

// Reals from outside (the backend, a case file, an import) turned into integers only where the integer can hold them.

#include <cmath>
#include <concepts>
#include <limits>
#include <optional>

// A cast of a real whose whole part an integer type cannot hold is undefined behaviour, and
// such reals do arrive: JSON carries 1e300, and texts such as "inf" and "nan" read as numbers.
// Every conversion of an outside real to an integer goes through here; none means the caller
// takes the value as missing.
namespace WholeNumber {

// The whole part of `value` as a T; none when `value` is not finite or its whole part lies
// outside T's range.
template <std::integral T>
std::optional<T> truncated(double value)
{
    const double whole = std::trunc(value);
    // T's lowest value and one past its highest are 0 or powers of two: exact as doubles.
    const double lowest = double(std::numeric_limits<T>::min());
    const double beyond = std::ldexp(1.0, std::numeric_limits<T>::digits);
    if (!(whole >= lowest && whole < beyond))
        return std::nullopt;
    return static_cast<T>(whole);
}

// As truncated, for `value` rounded down.
template <std::integral T>
std::optional<T> floored(double value)
{
    return truncated<T>(std::floor(value));
}

// As truncated, for `value` rounded to the nearest whole number, halves away from zero.
template <std::integral T>
std::optional<T> rounded(double value)
{
    return truncated<T>(std::round(value));
}

// `value` as a T when it is whole and T holds it; none for a fraction or what truncated refuses.
template <std::integral T>
std::optional<T> exact(double value)
{
    const std::optional<T> whole = truncated<T>(value);
    if (!whole || double(*whole) != value)
        return std::nullopt;
    return whole;
}

// The real itself when its whole part fits T, so that showing or storing it as a whole number
// later is defined; none otherwise, as for a missing value.
template <std::integral T>
std::optional<double> inRange(std::optional<double> value)
{
    if (!value || !truncated<T>(*value))
        return std::nullopt;
    return value;
}

} // namespace WholeNumber
