/*
 * Maps a key event to the name of a standard text-editing command, or to nothing. textCommand
 * reads the first scalar of the characters typed without modifiers and reduces the modifier flags
 * to one binding modifier with bindingModifier. It then scans the bindings table for a row with
 * that key and modifier and returns that row's selector. A function-key character with no matching
 * row gets "noop:" so it never reaches the host as text. Any other unmatched key gets no command.
 */
#include "Kestrix/view/StandardKeyBindings.h"

#include "Kestrix/view/KeyText.h"

#include <algorithm>
#include <array>

namespace kestrix {
namespace {

namespace Fk = FunctionKeyCharacter;

// The single modifier a binding row may name; none means no Shift, Option or Command is held.
enum class Modifier : uint8_t { none, shift, option, command };

struct Binding {
    char32_t key;
    Modifier modifier;
    std::string_view selector;
};

constexpr char32_t backTab = 0x19;
constexpr char32_t keypadEnter = 0x03;

// Scanned front to back; no two rows share both key and modifier. Several keys may share a
// selector, for example Return, Shift+Return and keypad Enter all give "insertNewline:".
constexpr auto bindings = std::to_array<Binding>({
    {'\r', Modifier::none, "insertNewline:"},
    {'\r', Modifier::shift, "insertNewline:"},
    {keypadEnter, Modifier::none, "insertNewline:"},
    {0x1B, Modifier::none, "cancelOperation:"},
    {0x7F, Modifier::none, "deleteBackward:"},
    {0x7F, Modifier::shift, "deleteBackward:"},
    {'\t', Modifier::none, "insertTab:"},
    {'\t', Modifier::shift, "insertBacktab:"},
    {backTab, Modifier::none, "insertBacktab:"},
    {backTab, Modifier::shift, "insertBacktab:"},
    {Fk::upArrow, Modifier::none, "moveUp:"},
    {Fk::downArrow, Modifier::none, "moveDown:"},
    {Fk::leftArrow, Modifier::none, "moveLeft:"},
    {Fk::rightArrow, Modifier::none, "moveRight:"},
    {Fk::upArrow, Modifier::shift, "moveUpAndModifySelection:"},
    {Fk::downArrow, Modifier::shift, "moveDownAndModifySelection:"},
    {Fk::leftArrow, Modifier::shift, "moveLeftAndModifySelection:"},
    {Fk::rightArrow, Modifier::shift, "moveRightAndModifySelection:"},
    {Fk::leftArrow, Modifier::option, "moveWordLeft:"},
    {Fk::rightArrow, Modifier::option, "moveWordRight:"},
    {Fk::upArrow, Modifier::command, "moveToBeginningOfDocument:"},
    {Fk::downArrow, Modifier::command, "moveToEndOfDocument:"},
    {Fk::leftArrow, Modifier::command, "moveToLeftEndOfLine:"},
    {Fk::rightArrow, Modifier::command, "moveToRightEndOfLine:"},
    {Fk::home, Modifier::none, "scrollToBeginningOfDocument:"},
    {Fk::end, Modifier::none, "scrollToEndOfDocument:"},
    {Fk::pageUp, Modifier::none, "scrollPageUp:"},
    {Fk::pageDown, Modifier::none, "scrollPageDown:"},
    {Fk::pageUp, Modifier::shift, "pageUpAndModifySelection:"},
    {Fk::pageDown, Modifier::shift, "pageDownAndModifySelection:"},
    {Fk::deleteForward, Modifier::none, "deleteForward:"},
});

// Bindings name at most one modifier; Caps Lock and the keypad flag do not change a binding.
std::optional<Modifier> bindingModifier(KeyModifierFlags flags)
{
    const bool shift = flags.contains(KeyModifierFlags::shift);
    const bool option = flags.contains(KeyModifierFlags::option);
    const bool command = flags.contains(KeyModifierFlags::command);
    // The bools add as integers, so Shift+Option gives 2 and the event has no binding. Control
    // alone also rules out every binding.
    if (flags.contains(KeyModifierFlags::control) || shift + option + command > 1) {
        return std::nullopt;
    }
    if (shift) {
        return Modifier::shift;
    }
    if (option) {
        return Modifier::option;
    }
    if (command) {
        return Modifier::command;
    }
    return Modifier::none;
}

} // namespace

std::optional<std::string_view> StandardKeyBindings::textCommand(const PlatformKeyEvent &event)
{
    const std::optional<std::string> &characters = event.charactersIgnoringModifiers;
    if (!characters || characters->empty()) {
        return std::nullopt;
    }
    const std::optional<Modifier> modifier = bindingModifier(event.modifierFlags);
    // Only the first scalar is matched, so a key whose characters run to several scalars is looked
    // up by the first one.
    const char32_t key = decodeUtf8Scalars(*characters).front();
    // A key without a character of its own is never text, bound or not.
    const bool isFunctionKey = key >= Fk::first && key <= Fk::last;
    const std::optional<std::string_view> unbound =
        isFunctionKey ? std::optional<std::string_view>("noop:") : std::nullopt;
    // When no binding modifier fits (Control, or two of Shift, Option and Command), a function key
    // still maps to "noop:".
    if (!modifier) {
        return unbound;
    }
    // Example: Shift+Left arrow matches the Fk::leftArrow row with Modifier::shift and returns
    // "moveLeftAndModifySelection:".
    const auto found = std::find_if(bindings.begin(), bindings.end(), [&](const Binding &binding) {
        return binding.key == key && binding.modifier == *modifier;
    });
    if (found == bindings.end()) {
        return unbound;
    }
    return found->selector;
}

} // namespace kestrix
