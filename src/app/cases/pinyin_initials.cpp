#include "cases/pinyin_initials.h"

#include <vector>

namespace PinyinInitials {

namespace {

constexpr char16_t firstHan = 0x4E00;
constexpr char16_t lastHan = 0x9FFF;

// One byte per character of the unified ideographs block: a lookup costs an index, which
// matters when thousands of names are sorted.
const std::vector<char> &lookup()
{
    static const std::vector<char> table = [] {
        std::vector<char> letters(std::size_t(lastHan - firstHan + 1), 0);
        for (const LetterGroup &group : letterGroups) {
            for (const char16_t *c = group.characters; *c; ++c) {
                if (*c >= firstHan && *c <= lastHan)
                    letters[std::size_t(*c - firstHan)] = group.letter;
            }
        }
        return letters;
    }();
    return table;
}

} // namespace

char letterOf(char16_t character)
{
    if (character < firstHan || character > lastHan)
        return 0;
    return lookup()[std::size_t(character - firstHan)];
}

int size()
{
    int count = 0;
    for (char letter : lookup())
        count += letter != 0;
    return count;
}

} // namespace PinyinInitials
