#pragma once

// How screen readers see a scroll area: its viewport, and the container of each scroll bar and
// the corner widget while they show.
//
// Qt 6.4's own interface for scroll areas returns the child at an index without checking it,
// and that list shrinks whenever a scroll bar hides, as it does when the page around it is
// hidden. A screen reader asks for children by the count it last heard, so the question that
// follows a page switch made Qt read past the list and hand on whatever pointer lay there. This
// interface answers such a question with no child.
namespace ScrollAreaAccessible {

// Makes every scroll area of the process use it; once is enough, more calls do nothing.
void install();

} // namespace ScrollAreaAccessible
