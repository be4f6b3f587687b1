#include "Kestrix/view/ApplicationKeypad.h"

#include "Kestrix/view/KeyMapping.h"
#include "Kestrix/view/KeyText.h"

#include <array>

namespace kestrix {
namespace {

// Keypad key codes, of the keys that type a character, to the final byte of their SS3 sequence.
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

// The keypad's digit keys while Num Lock is off, which type nothing: their cursor and editing
// characters to the final byte of the digit they stand on.
constexpr auto navigationFinals = std::to_array<KeyMapping<char32_t, char>>({
    {FunctionKeyCharacter::insert, 'p'},
    {FunctionKeyCharacter::end, 'q'},
    {FunctionKeyCharacter::downArrow, 'r'},
    {FunctionKeyCharacter::pageDown, 's'},
    {FunctionKeyCharacter::leftArrow, 't'},
    {FunctionKeyCharacter::begin, 'u'},
    {FunctionKeyCharacter::rightArrow, 'v'},
    {FunctionKeyCharacter::home, 'w'},
    {FunctionKeyCharacter::upArrow, 'x'},
    {FunctionKeyCharacter::pageUp, 'y'},
    {FunctionKeyCharacter::deleteForward, 'n'},
});

// Keys with these take their usual ways: Control without a control form and Alt as Meta come
// back for the key without them, and Super keys type nothing.
const KeyModifierFlags encodingFlags =
    KeyModifierFlags::control | KeyModifierFlags::option | KeyModifierFlags::command;

std::optional<char32_t> functionCharacter(const PlatformKeyEvent &event)
{
    const std::optional<std::string> &characters = event.charactersIgnoringModifiers;
    if (!characters || characters->empty()) {
        return std::nullopt;
    }
    const char32_t key = decodeUtf8Scalars(*characters).front();
    if (key < FunctionKeyCharacter::first || key > FunctionKeyCharacter::last) {
        return std::nullopt;
    }
    return key;
}

// The arrows off the keypad carry the keypad flag too, as on the keyboards the tables were written
// for; their key codes tell them apart.
constexpr bool isArrowKeyCode(uint16_t keyCode)
{
    return keyCode >= 123 && keyCode <= 126;
}

} // namespace

std::optional<std::string> ApplicationKeypad::bytes(const PlatformKeyEvent &event)
{
    const KeyModifierFlags flags = event.modifierFlags;
    if (event.numLock || !flags.contains(KeyModifierFlags::numericPad) || flags.intersects(encodingFlags)) {
        return std::nullopt;
    }
    std::optional<char> final;
    if (const std::optional<char32_t> function = functionCharacter(event)) {
        // With Num Lock off the digit keys are Home, the arrows and the rest; in application
        // mode they send the digits' forms, as xterm's keypad does.
        if (!isArrowKeyCode(event.keyCode)) {
            final = lookUp(navigationFinals, *function);
        }
    } else {
        final = lookUp(finals, event.keyCode);
    }
    if (!final) {
        return std::nullopt;
    }
    return std::string("\x1bO") + *final;
}

} // namespace kestrix
