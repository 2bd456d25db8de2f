#include "account/email_pattern.h"

#include <QRegularExpression>

const QRegularExpression &_emailRegex()
{
    // Classes spelt out rather than \w, so that letters beyond ASCII never count whatever
    // options the engine applies.
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9_.+-]+@[A-Za-z0-9_-]+\\.[A-Za-z0-9_.]+$"));
    return pattern;
}

bool isValidEmail(const QString &text)
{
    const QString address = text.trimmed();
    return !address.isEmpty() && _emailRegex().match(address).hasMatch();
}
