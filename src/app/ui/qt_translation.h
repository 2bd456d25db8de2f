#pragma once

// Qt's own words (its colour and file dialogs, message box buttons, text fields' context menus)
// in the client's language.
namespace QtTranslation {

// Loads Qt's Simplified Chinese translation for the whole process; once is enough, more calls
// do nothing. Without it installed, Qt speaks English and a warning says what is missing.
void install();

} // namespace QtTranslation
