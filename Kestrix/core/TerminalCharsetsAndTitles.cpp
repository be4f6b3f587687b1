// Character-set designation and shifts, window and icon titles.

#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/TerminalDelegate.h"

namespace kestrix {

void Terminal::cmdSetTitleModes(ParameterSpan pars, bool on)
{
    for (int64_t mode : pars) {
        switch (mode) {
        case 0:
            xtermTitleSetHex_ = on;
            break;
        case 1:
            xtermTitleQueryHex_ = on;
            break;
        case 2:
            xtermTitleSetUtf_ = on;
            break;
        case 3:
            xtermTitleQueryUtf_ = on;
            break;
        default:
            break;
        }
    }
}

void Terminal::setGLevel(uint8_t level)
{
    gLevel_ = level;
    charset_ = level < gCharsets_.size() ? gCharsets_[level] : std::nullopt;
}

void Terminal::designateCharset(uint8_t slot, std::optional<CharSetMap> map)
{
    if (slot >= gCharsets_.size()) {
        return;
    }
    // A set without entries (US ASCII) prints every byte as itself, as no set does: held as none,
    // ASCII keeps to the run paths instead of going byte by byte through the set.
    if (map && map->count() == 0) {
        map.reset();
    }
    gCharsets_[slot] = map;
    if (slot == gLevel_) {
        charset_ = std::move(map);
    }
}

void Terminal::selectCharset(uint8_t intermediate, uint8_t designator)
{
    const CharSetMap *map = CharSets::mapLookup(designator);
    if (map == nullptr) {
        return;
    }
    uint8_t slot = 0;
    switch (intermediate) {
    case ')':
    case '-':
        slot = 1;
        break;
    case '*':
    case '.':
        slot = 2;
        break;
    case '+':
    case '/':
        slot = 3;
        break;
    default:
        break;
    }
    designateCharset(slot, *map);
}

namespace {

// Titles are host-controlled: keep at most the limit, cut at a character boundary.
std::string boundedTitle(std::string title)
{
    if (title.size() <= Terminal::maximumTitleLength) {
        return title;
    }
    size_t end = Terminal::maximumTitleLength;
    while (end > 0 && (static_cast<uint8_t>(title[end]) & 0xC0) == 0x80) {
        --end;
    }
    // A copy: cutting the host's string in place would keep its whole buffer alive.
    return title.substr(0, end);
}

} // namespace

void Terminal::updateTitle(std::string title)
{
    terminalTitle_ = boundedTitle(std::move(title));
    if (tdel_ != nullptr) {
        tdel_->terminalTitleDidChange(*this, terminalTitle_);
    }
}

void Terminal::updateIconTitle(std::string title)
{
    iconTitle_ = boundedTitle(std::move(title));
    if (tdel_ != nullptr) {
        tdel_->terminalIconTitleDidChange(*this, iconTitle_);
    }
}

} // namespace kestrix
