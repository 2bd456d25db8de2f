#pragma once

// The application's style: the platform style, with the frame of every check box drawn in the
// theme's hint colour so that an empty box stands out from the page it sits on.
namespace CheckBoxFrameStyle {

// Makes it the application's style; once is enough, more calls do nothing.
void install();

} // namespace CheckBoxFrameStyle
