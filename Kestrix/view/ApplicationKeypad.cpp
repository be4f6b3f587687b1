#include "Kestrix/view/ApplicationKeypad.h"

#include "Kestrix/view/KeyMapping.h"
#include "Kestrix/view/KeyText.h"

#include <array>

namespace kestrix {
namespace {

// Keypad key codes to the final byte of their SS3 sequence.
constexpr auto finals = std::to_array<KeyMapping<uint16_t, char>>({
    {76, 'M'}, // Enter
    {67, 'j'}, // *
    {69, 'k'}, // +
    {78, 'm'}, // -
    {65, 'n'}, // .
    {75, 'o'}, // /
    {81, 'X'}, // =
    {82, 'p'}, // 0
    {83, 'q'},
    {84, 'r'},
    {85, 's'},
    {86, 't'},
    {87, 'u'},
    {88, 'v'},
    {89, 'w'},
    {91, 'x'},
    {92, 'y'}, // 9
});

// Keys with these take their usual ways: Control without a control form and Alt as Meta come
// back for the key without them, and Super keys type nothing.
const KeyModifierFlags encodingFlags =
    KeyModifierFlags::control | KeyModifierFlags::option | KeyModifierFlags::command;

bool typesNoCharacter(const PlatformKeyEvent &event)
{
    const std::optional<std::string> &characters = event.charactersIgnoringModifiers;
    if (!characters || characters->empty())
        return true;
    const char32_t key = decodeUtf8Scalars(*characters).front();
    return key >= FunctionKeyCharacter::first && key <= FunctionKeyCharacter::last;
}

} // namespace

std::optional<std::string> ApplicationKeypad::bytes(const PlatformKeyEvent &event)
{
    const KeyModifierFlags flags = event.modifierFlags;
    // With Num Lock off the digit keys are Home, the arrows and the rest: those keep their own
    // sequences.
    if (event.numLock || !flags.contains(KeyModifierFlags::numericPad) || typesNoCharacter(event))
        return std::nullopt;
    if (flags.intersects(encodingFlags))
        return std::nullopt;
    const std::optional<char> final = lookUp(finals, event.keyCode);
    if (!final)
        return std::nullopt;
    return std::string("\x1bO") + *final;
}

} // namespace kestrix
