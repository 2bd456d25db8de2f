#pragma once

#include <QString>

class QRegularExpression;

// The one e-mail pattern of every sign-in form: a local part of letters, digits and "_.+-",
// "@", one label, one dot, then letters, digits, "_" and dots to the end. ASCII only.
const QRegularExpression &_emailRegex();

// Whether the text, with white space removed from both ends, is a usable address. An empty
// text never is.
bool isValidEmail(const QString &text);
