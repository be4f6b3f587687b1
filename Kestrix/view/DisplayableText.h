#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace kestrix {

// Text a host sent, made fit to be shown outside the terminal: in a tab label, a window title or a
// link preview. Control characters (C0, DEL, C1), the line and paragraph separators and the
// invisible format characters (zero-width space, byte order mark, tags, and the characters that
// reorder bidirectional text) are dropped, so the host can neither break the line nor make the
// text read other than it is (an override that shows "exe.txt" for "txt.exe", a label padded with
// characters nobody sees). The joiners that build emoji and shape scripts stay, and so does
// everything else.
QString displayableHostText(const QString &text);
// The same for UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::string displayableHostText(std::string_view utf8);

} // namespace kestrix
