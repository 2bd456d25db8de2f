#pragma once

// The meanings of the shensha names of one palace cell, in the school's default reading or in
// the 澹岩 reading, and the dialog that lists them.

#include "chart/chart_result.h"
#include "utils/json.h"

#include <QDialog>
#include <QStringList>

namespace ShenshaMeaningRules {

// The built-in tables: every name the client knows, with the few texts it carries itself; the
// other texts come from the backend's tables.
const NameTexts &builtInDefault();
const NameTexts &builtInDanyan();

// The backend's "default" ("danyan") table when the loaded document holds it as a map, else
// the built-in one. `loaded` may be null or empty while nothing was loaded.
NameTexts _getDefaultMeanings(const Json *loaded);
NameTexts _getDanyanMeanings(const Json *loaded);
// The map of the source chosen in the settings: "danyan" or anything else for the default.
NameTexts meaningsFor(const QString &source, const Json *loaded);

// The text shown for a name: its text, or "暂无释义" when the map has none.
QString textFor(const NameTexts &meanings, const QString &name);

struct Measures
{
    int contentWidth;
    int fontSize;
    int perCharacter;
    int margin;
    int gapBelow;
};
// Wide when the window is more than 600 wide.
Measures measuresFor(int windowWidth);
// The widest name's UTF-16 length × the width per character, plus 8.
int nameColumnWidth(const QStringList &names, const Measures &measures);

} // namespace ShenshaMeaningRules

class ShenshaMeaningDialog : public QDialog
{
    Q_OBJECT

public:
    ShenshaMeaningDialog(const QStringList &names, const NameTexts &meanings, int windowWidth,
                         QWidget *parent);

    const ShenshaMeaningRules::Measures &measures() const { return m_measures; }
    int nameColumn() const { return m_nameColumn; }

private:
    ShenshaMeaningRules::Measures m_measures;
    int m_nameColumn;
};
