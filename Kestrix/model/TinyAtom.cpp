/*
 * Forwards TinyAtom's static calls to the shared AtomTable; lookup answers nothing for code 0
 * without asking the table.
 */
#include "Kestrix/model/TinyAtom.h"

#include "Kestrix/model/AtomTable.h"

namespace kestrix {

std::optional<TinyAtom> TinyAtom::create(std::string_view payload)
{
    if (auto code = AtomTable::shared().create(payload)) {
        // Wraps the table's code so callers hold a TinyAtom, not a bare number.
        return TinyAtom{*code};
    }
    return std::nullopt;
}

std::optional<std::string> TinyAtom::lookup(uint16_t code)
{
    if (code == 0) {
        return std::nullopt;
    }
    return AtomTable::shared().lookup(code);
}

void TinyAtom::release(uint16_t code)
{
    AtomTable::shared().release(code);
}

} // namespace kestrix
