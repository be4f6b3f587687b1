#pragma once

class QApplication;

namespace corvane {

// Draws every scroll bar of the application as a dark thumb over a plain track. The desktop's
// default draws the thumb lighter than its track, so the track below a thumb at the top reads as
// the thumb itself, and a list seems to scroll the wrong way.
void applyScrollBarStyle(QApplication &application);

} // namespace corvane
