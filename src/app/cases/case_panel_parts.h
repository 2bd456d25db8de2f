#pragma once

#include <QString>

#include <exception>

class QLabel;
class QWidget;

// Pieces shared by the archives panel and the case library.
namespace CasePanelParts {

// The text after a failure's prefix: a refused request's message, or the failure's own text.
QString failureText(std::exception_ptr error);

// A label row of the detail views: the label in the hint colour, the value as plain text.
QWidget *infoRow(const QString &label, const QString &value);

} // namespace CasePanelParts
