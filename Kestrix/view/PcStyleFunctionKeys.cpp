#include "Kestrix/view/PcStyleFunctionKeys.h"

#include "Kestrix/view/KeyMapping.h"

#include <array>

namespace kestrix {
namespace {

namespace Fk = FunctionKeyCharacter;

enum class Form : uint8_t {
    // ESC [ x, or ESC O x in application cursor mode; modified ESC [ 1 ; m x in either mode.
    cursor,
    // ESC O x in either cursor mode; modified ESC [ 1 ; m x.
    singleShift,
    // ESC [ n ~; modified ESC [ n ; m ~.
    numbered,
};

struct Encoding {
    Form form;
    // The final byte, or the number of a numbered key.
    uint8_t code;
};

constexpr char32_t functionKey(int number)
{
    return Fk::f1 + static_cast<char32_t>(number - 1);
}

constexpr auto encodings = std::to_array<KeyMapping<char32_t, Encoding>>({
    {Fk::upArrow, {Form::cursor, 'A'}},
    {Fk::downArrow, {Form::cursor, 'B'}},
    {Fk::rightArrow, {Form::cursor, 'C'}},
    {Fk::leftArrow, {Form::cursor, 'D'}},
    {Fk::begin, {Form::cursor, 'E'}},
    {Fk::end, {Form::cursor, 'F'}},
    {Fk::home, {Form::cursor, 'H'}},
    {functionKey(1), {Form::singleShift, 'P'}},
    {functionKey(2), {Form::singleShift, 'Q'}},
    {functionKey(3), {Form::singleShift, 'R'}},
    {functionKey(4), {Form::singleShift, 'S'}},
    {Fk::insert, {Form::numbered, 2}},
    {Fk::deleteForward, {Form::numbered, 3}},
    {Fk::pageUp, {Form::numbered, 5}},
    {Fk::pageDown, {Form::numbered, 6}},
    // 16 and 22 are skipped, as on the VT220.
    {functionKey(5), {Form::numbered, 15}},
    {functionKey(6), {Form::numbered, 17}},
    {functionKey(7), {Form::numbered, 18}},
    {functionKey(8), {Form::numbered, 19}},
    {functionKey(9), {Form::numbered, 20}},
    {functionKey(10), {Form::numbered, 21}},
    {functionKey(11), {Form::numbered, 23}},
    {functionKey(12), {Form::numbered, 24}},
    {Fk::menu, {Form::numbered, 29}},
});

} // namespace

int PcStyleFunctionKeys::modifierParameter(KeyModifierFlags modifiers)
{
    int parameter = 1;
    if (modifiers.contains(KeyModifierFlags::shift)) {
        parameter += 1;
    }
    if (modifiers.contains(KeyModifierFlags::option)) {
        parameter += 2;
    }
    if (modifiers.contains(KeyModifierFlags::control)) {
        parameter += 4;
    }
    if (modifiers.contains(KeyModifierFlags::command)) {
        parameter += 8;
    }
    return parameter;
}

std::optional<std::string> PcStyleFunctionKeys::bytes(char32_t key, KeyModifierFlags modifiers,
                                                      bool applicationCursor)
{
    const std::optional<Encoding> encoding = lookUp(encodings, key);
    if (!encoding) {
        return std::nullopt;
    }
    const int parameter = modifierParameter(modifiers);
    std::string bytes = "\x1b";
    if (encoding->form == Form::numbered) {
        bytes += '[';
        bytes += std::to_string(encoding->code);
        if (parameter > 1) {
            bytes += ';';
            bytes += std::to_string(parameter);
        }
        bytes += '~';
        return bytes;
    }
    if (parameter > 1) {
        // A modified key always takes the CSI form: SS3 has no room for a parameter.
        bytes += "[1;";
        bytes += std::to_string(parameter);
    } else {
        const bool singleShift = encoding->form == Form::singleShift || applicationCursor;
        bytes += singleShift ? 'O' : '[';
    }
    bytes += static_cast<char>(encoding->code);
    return bytes;
}

} // namespace kestrix
