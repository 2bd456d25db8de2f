#pragma once

#include <QString>

#include <array>

// Astrological terms that the speech service tends to mis-hear.
namespace VudezidVocab {

struct Correction
{
    const char16_t *heard;
    const char16_t *term;
};

// Every mis-heard form with the term that replaces it, grouped by term. No form is itself a term.
extern const std::array<Correction, 97> corrections;

} // namespace VudezidVocab

// `text` with its mis-heard forms replaced by their terms, also inside longer words. Longer forms
// go first so that a shorter one cannot break them up; each form is applied once, so a
// replacement may leave a longer form behind (落线宫 becomes 落陷宫).
QString correctVoiceText(const QString &text);
