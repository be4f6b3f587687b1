/*
 * Tests how the terminal keyboard turns platform key events into what reaches the host: legacy
 * xterm and VT sequences, SS3 keypad forms, control characters, Alt as an Escape prefix, view
 * scrolling actions and Kitty keyboard protocol reports. Keystroke builds the event records, and
 * KeyboardHarness plays the input system. keyDown yields actions, and an interpretKeyEvents action
 * is resolved through StandardKeyBindings into a doCommand call or into plain text. Each send
 * becomes one trace string, so tests compare whole traces. A TerminalKeyboard keeps state between
 * calls, such as the Meta setting and a pending Kitty key event, so the order of calls within a
 * test matters.
 */
#include "Kestrix/view/KeyText.h"
#include "Kestrix/view/StandardKeyBindings.h"
#include "Kestrix/view/TerminalKeyboard.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kestrix {
namespace {

using Flags = KittyKeyboardFlags;
using Mods = KittyKeyboardModifiers;
using Context = TerminalKeyboard::Context;
namespace Fk = FunctionKeyCharacter;

// Short names for the modifier bits, combined with | in the cases below.
constexpr KeyModifierFlags shift = KeyModifierFlags::shift;
constexpr KeyModifierFlags control = KeyModifierFlags::control;
constexpr KeyModifierFlags option = KeyModifierFlags::option;
constexpr KeyModifierFlags command = KeyModifierFlags::command;
constexpr KeyModifierFlags function = KeyModifierFlags::function;
constexpr KeyModifierFlags numericPad = KeyModifierFlags::numericPad;

// Context fields run as Kitty flags, then application cursor mode, then application keypad mode;
// these three leave the flags empty.
const Context normalCursor{};
const Context applicationCursor{{}, true};
const Context applicationKeypad{{}, false, true};

// Kitty flags with a cursor mode; the keypad stays in numeric mode.
Context kitty(Flags flags, bool application = false)
{
    return Context{flags, application};
}

// Builds a key record the way the view's adaptor fills it.
class Keystroke {
public:
    // Both character fields come from the arguments; modifiers, repeat and Num Lock are left to
    // the builders below.
    Keystroke(uint16_t keyCode, std::string characters, std::string charactersIgnoringModifiers)
    {
        event_.keyCode = keyCode;
        event_.characters = std::move(characters);
        event_.charactersIgnoringModifiers = std::move(charactersIgnoringModifiers);
    }

    // ORs the flags into those already set, so chained calls accumulate. Copying first, as in
    // Keystroke(keypadBegin).with(control), leaves the original untouched.
    Keystroke &with(KeyModifierFlags flags)
    {
        event_.modifierFlags = event_.modifierFlags | flags;
        return *this;
    }
    // Marks the event as auto-repeat, which the Kitty tests expect reported as event type 2.
    Keystroke &repeated()
    {
        event_.isARepeat = true;
        return *this;
    }
    // With Num Lock on, the application keypad cases expect keypad keys to stay numeric.
    Keystroke &withNumLock()
    {
        event_.numLock = true;
        return *this;
    }
    // Replaces only the typed characters and keeps charactersIgnoringModifiers, to model a
    // modifier changing what the key types.
    Keystroke &typing(std::string characters)
    {
        event_.characters = std::move(characters);
        return *this;
    }
    // Lets a builder chain stand wherever a PlatformKeyEvent is expected; the event is returned by
    // value.
    operator PlatformKeyEvent() const { return event_; }

private:
    PlatformKeyEvent event_;
};

// A key whose typed and unmodified characters are the same.
Keystroke letter(uint16_t keyCode, std::string typed)
{
    return Keystroke(keyCode, typed, typed);
}

// A key without a character: arrows, function and editing keys.
Keystroke functionKey(uint16_t keyCode, char32_t character)
{
    // The function-key character, UTF-8 encoded, fills both character fields, and the function
    // flag is set on top.
    const std::string text = encodeUtf8(character);
    return Keystroke(keyCode, text, text).with(function);
}

Keystroke up()
{
    // Arrows carry numericPad as well. Yet the keypad cases expect different bytes for the same
    // character under key code 200, so the encoder cannot go by that flag alone.
    return functionKey(126, Fk::upArrow).with(numericPad);
}
Keystroke down()
{
    return functionKey(125, Fk::downArrow).with(numericPad);
}
Keystroke left()
{
    return functionKey(123, Fk::leftArrow).with(numericPad);
}
Keystroke right()
{
    return functionKey(124, Fk::rightArrow).with(numericPad);
}
Keystroke home()
{
    return functionKey(115, Fk::home);
}
Keystroke end()
{
    return functionKey(119, Fk::end);
}
Keystroke pageUp()
{
    return functionKey(116, Fk::pageUp);
}
Keystroke pageDown()
{
    return functionKey(121, Fk::pageDown);
}
Keystroke insert()
{
    return functionKey(114, Fk::insert);
}
Keystroke menu()
{
    return functionKey(110, Fk::menu);
}
Keystroke forwardDelete()
{
    return functionKey(117, Fk::deleteForward);
}
Keystroke f(int number)
{
    // Indexed by number - 1, so number must be 1 to 12; the character is Fk::f1 offset by the same
    // amount.
    static constexpr uint16_t keyCodes[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
    return functionKey(keyCodes[number - 1], Fk::f1 + static_cast<char32_t>(number - 1));
}
Keystroke returnKey()
{
    // These keys type a control character, so letter puts it in both fields.
    return letter(36, "\r");
}
Keystroke tab()
{
    return letter(48, "\t");
}
Keystroke backspace()
{
    return letter(51, "\x7f");
}
Keystroke escapeKey()
{
    return letter(53, "\x1b");
}

std::string str(const std::vector<uint8_t> &bytes)
{
    // Turns the bytes into a string, so EXPECT_EQ can compare them with escape-sequence literals
    // and print them on failure.
    return std::string(bytes.begin(), bytes.end());
}

std::string str(const std::optional<std::vector<uint8_t>> &bytes)
{
    // An empty optional shows as <nothing>, which the key-up and modifier-key tests compare
    // against.
    return bytes ? str(*bytes) : "<nothing>";
}

// What reaches the host, one entry per send, with the input system played by the standard key
// bindings: a bound key becomes a text command, any other key becomes text input.
class KeyboardHarness {
public:
    // Each send or view action goes straight into the trace. An interpretKeyEvents action is
    // resolved as the input system would: a bound key's selector goes through doCommand, whose
    // actions are recorded, and an unbound key is recorded as <text ...>.
    std::vector<std::string> press(const PlatformKeyEvent &event, Context context)
    {
        std::vector<std::string> trace;
        for (const KeyboardAction &action : keyboard.keyDown(event, context)) {
            if (action.kind != KeyboardAction::Kind::interpretKeyEvents) {
                record(action, trace);
                continue;
            }
            if (const auto selector = StandardKeyBindings::textCommand(event)) {
                for (const KeyboardAction &commandAction : keyboard.doCommand(*selector, context)) {
                    record(commandAction, trace);
                }
            } else {
                // Taking the pending Kitty event stands in for text insertion consuming it.
                // Otherwise it would lend its modifiers to a later doCommand, as the
                // pending-modifier test shows.
                keyboard.takePendingKittyKeyEvent();
                trace.push_back("<text " + event.characters.value_or("") + ">");
            }
        }
        return trace;
    }

    // The bytes of a key that sends exactly once.
    std::string sendOf(const PlatformKeyEvent &event, Context context)
    {
        const std::vector<std::string> trace = press(event, context);
        // Anything but one entry becomes a count, such as <0 actions> for a silent key or <2
        // actions> for Alt sending Escape then the key. Cases use <0 actions> to assert silence.
        if (trace.size() != 1) {
            return "<" + std::to_string(trace.size()) + " actions>";
        }
        return trace.front();
    }

    // Public so tests can change its settings and call it directly between presses.
    TerminalKeyboard keyboard;

private:
    static void record(const KeyboardAction &action, std::vector<std::string> &trace)
    {
        // Every action kind gets a label. An interpretKeyEvents action coming back from doCommand
        // shows as <input system> and is not resolved again.
        switch (action.kind) {
        case KeyboardAction::Kind::send:
            trace.push_back(str(action.bytes));
            break;
        case KeyboardAction::Kind::scrollPageUp:
            trace.push_back("<scroll page up>");
            break;
        case KeyboardAction::Kind::scrollPageDown:
            trace.push_back("<scroll page down>");
            break;
        case KeyboardAction::Kind::scrollToTop:
            trace.push_back("<scroll to top>");
            break;
        case KeyboardAction::Kind::scrollToBottom:
            trace.push_back("<scroll to bottom>");
            break;
        case KeyboardAction::Kind::interpretKeyEvents:
            trace.push_back("<input system>");
            break;
        case KeyboardAction::Kind::pastePrimarySelection:
            trace.push_back("<paste primary selection>");
            break;
        }
    }
};

// One expected send: the event, the modes it is pressed in, and the single string sendOf must
// return.
struct KeyCase {
    const char *name;
    PlatformKeyEvent event;
    Context context;
    std::string expected;
};

void expectSends(KeyboardHarness &harness, const std::vector<KeyCase> &cases)
{
    // All cases share one harness, so no case may change a keyboard setting the later cases rely
    // on; SCOPED_TRACE names the failing case.
    for (const KeyCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(harness.sendOf(testCase.event, testCase.context), testCase.expected);
    }
}

TEST(TerminalKeyboard, CursorKeysFollowTheCursorKeyMode)
{
    KeyboardHarness harness;
    // Normal cursor mode sends CSI forms, and application cursor mode sends SS3 forms, for the
    // arrows, Home and End.
    expectSends(harness, {
                             {"Up", up(), normalCursor, "\x1b[A"},
                             {"Down", down(), normalCursor, "\x1b[B"},
                             {"Right", right(), normalCursor, "\x1b[C"},
                             {"Left", left(), normalCursor, "\x1b[D"},
                             {"Home", home(), normalCursor, "\x1b[H"},
                             {"End", end(), normalCursor, "\x1b[F"},
                             {"Up, application", up(), applicationCursor, "\x1bOA"},
                             {"Down, application", down(), applicationCursor, "\x1bOB"},
                             {"Right, application", right(), applicationCursor, "\x1bOC"},
                             {"Left, application", left(), applicationCursor, "\x1bOD"},
                             {"Home, application", home(), applicationCursor, "\x1bOH"},
                             {"End, application", end(), applicationCursor, "\x1bOF"},
                         });
}

TEST(TerminalKeyboard, FunctionKeysSendTheVt220Sequences)
{
    // F1 to F4 send SS3 forms and F5 onward send CSI number ~, with the numbers skipping 16 and
    // 22.
    const char *expected[] = {"\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",   "\x1b[15~", "\x1b[17~",
                              "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~"};
    KeyboardHarness harness;
    for (int number = 1; number <= 12; ++number) {
        SCOPED_TRACE(number);
        EXPECT_EQ(harness.sendOf(f(number), normalCursor), expected[number - 1]);
        // Neither form depends on the cursor mode, so each key is checked in both.
        EXPECT_EQ(harness.sendOf(f(number), applicationCursor), expected[number - 1]);
    }
}

TEST(TerminalKeyboard, ModifiedKeysCarryXtermsModifierParameterInEitherCursorMode)
{
    // The parameter is 1 + Shift 1 + Alt 2 + Control 4 + Super 8.
    const Keystroke keypadBegin = functionKey(87, Fk::begin).with(numericPad);
    // Keypad keys are marked by this key code plus numericPad; with Num Lock off they type cursor
    // and editing characters.
    const auto keypadKey = [](char32_t character) { return functionKey(200, character).with(numericPad); };
    KeyboardHarness harness;
    // Command+Option gives 1 + Super 8 + Alt 2 = 11, as in CSI 1;11A. Keys with a CSI number ~
    // form put the parameter after the number, as 2;3~ for Option+Insert. F1 to F4 move from SS3
    // to CSI 1;m with their final letter, as 1;2P for Shift+F1.
    expectSends(
        harness,
        {
            {"Shift+Up", up().with(shift), normalCursor, "\x1b[1;2A"},
            {"Shift+Down", down().with(shift), normalCursor, "\x1b[1;2B"},
            {"Shift+Right", right().with(shift), normalCursor, "\x1b[1;2C"},
            {"Shift+Left", left().with(shift), normalCursor, "\x1b[1;2D"},
            {"Shift+Left, application", left().with(shift), applicationCursor, "\x1b[1;2D"},
            {"Option+Up", up().with(option), normalCursor, "\x1b[1;3A"},
            {"Option+Down, application", down().with(option), applicationCursor, "\x1b[1;3B"},
            {"Option+Left", left().with(option), normalCursor, "\x1b[1;3D"},
            {"Option+Right", right().with(option), normalCursor, "\x1b[1;3C"},
            {"Option+Right, application", right().with(option), applicationCursor, "\x1b[1;3C"},
            {"Option+Shift+Left", left().with(option | shift), normalCursor, "\x1b[1;4D"},
            {"Control+Up", up().with(control), normalCursor, "\x1b[1;5A"},
            {"Control+Down", down().with(control), normalCursor, "\x1b[1;5B"},
            {"Control+Down, application", down().with(control), applicationCursor, "\x1b[1;5B"},
            {"Control+Left", left().with(control), normalCursor, "\x1b[1;5D"},
            {"Control+Right", right().with(control), normalCursor, "\x1b[1;5C"},
            {"Control+Right, application", right().with(control), applicationCursor, "\x1b[1;5C"},
            {"Control+Shift+Down", down().with(control | shift), normalCursor, "\x1b[1;6B"},
            {"Control+Option+Left", left().with(control | option), normalCursor, "\x1b[1;7D"},
            {"Control+Option+Shift+Right", right().with(control | option | shift), normalCursor, "\x1b[1;8C"},
            {"Command+Up", up().with(command), normalCursor, "\x1b[1;9A"},
            {"Command+Left", left().with(command), normalCursor, "\x1b[1;9D"},
            {"Command+Right, application", right().with(command), applicationCursor, "\x1b[1;9C"},
            {"Command+Option+Left", left().with(command | option), normalCursor, "\x1b[1;11D"},
            {"Command+Option+Up", up().with(command | option), normalCursor, "\x1b[1;11A"},
            {"Command+Option+Down, application", down().with(command | option), applicationCursor,
             "\x1b[1;11B"},
            {"Command+Option+Shift+Left", left().with(command | option | shift), normalCursor, "\x1b[1;12D"},
            {"Option+Home", home().with(option), normalCursor, "\x1b[1;3H"},
            {"Option+End", end().with(option), normalCursor, "\x1b[1;3F"},
            {"Control+Home", home().with(control), normalCursor, "\x1b[1;5H"},
            {"Control+Home, application", home().with(control), applicationCursor, "\x1b[1;5H"},
            {"Control+End", end().with(control), normalCursor, "\x1b[1;5F"},
            {"Command+Option+Home", home().with(command | option), normalCursor, "\x1b[1;11H"},
            {"Command+Option+End", end().with(command | option), applicationCursor, "\x1b[1;11F"},
            {"Insert", insert(), normalCursor, "\x1b[2~"},
            {"Insert, application", insert(), applicationCursor, "\x1b[2~"},
            {"Option+Insert", insert().with(option), normalCursor, "\x1b[2;3~"},
            {"Command+Option+Insert", insert().with(command | option), normalCursor, "\x1b[2;11~"},
            {"Shift+forward delete", forwardDelete().with(shift), normalCursor, "\x1b[3;2~"},
            {"Option+forward delete", forwardDelete().with(option), normalCursor, "\x1b[3;3~"},
            {"Control+forward delete", forwardDelete().with(control), normalCursor, "\x1b[3;5~"},
            {"Command+Option+forward delete", forwardDelete().with(command | option), normalCursor,
             "\x1b[3;11~"},
            {"Option+Page Up", pageUp().with(option), normalCursor, "\x1b[5;3~"},
            {"Control+Page Up", pageUp().with(control), normalCursor, "\x1b[5;5~"},
            {"Command+Option+Page Up", pageUp().with(command | option), normalCursor, "\x1b[5;11~"},
            {"Option+Page Down, application", pageDown().with(option), applicationCursor, "\x1b[6;3~"},
            {"Control+Shift+Page Down", pageDown().with(control | shift), normalCursor, "\x1b[6;6~"},
            {"Command+Option+Page Down", pageDown().with(command | option), normalCursor, "\x1b[6;11~"},
            {"Shift+F1", f(1).with(shift), normalCursor, "\x1b[1;2P"},
            {"Command+Option+F1", f(1).with(command | option), normalCursor, "\x1b[1;11P"},
            {"Control+F2", f(2).with(control), normalCursor, "\x1b[1;5Q"},
            {"Shift+F3", f(3).with(shift), normalCursor, "\x1b[1;2R"},
            {"Shift+F3, application", f(3).with(shift), applicationCursor, "\x1b[1;2R"},
            {"Option+F4", f(4).with(option), normalCursor, "\x1b[1;3S"},
            {"Option+F5", f(5).with(option), normalCursor, "\x1b[15;3~"},
            {"Control+F5", f(5).with(control), normalCursor, "\x1b[15;5~"},
            {"Command+F5", f(5).with(command), normalCursor, "\x1b[15;9~"},
            {"Shift+F6", f(6).with(shift), normalCursor, "\x1b[17;2~"},
            {"Option+F7", f(7).with(option), normalCursor, "\x1b[18;3~"},
            {"Option+Shift+F8", f(8).with(option | shift), normalCursor, "\x1b[19;4~"},
            {"Shift+F9", f(9).with(shift), normalCursor, "\x1b[20;2~"},
            {"Control+F10", f(10).with(control), normalCursor, "\x1b[21;5~"},
            {"Shift+F11", f(11).with(shift), normalCursor, "\x1b[23;2~"},
            {"Control+Shift+F12", f(12).with(control | shift), normalCursor, "\x1b[24;6~"},
            {"Command+Option+F12", f(12).with(command | option), normalCursor, "\x1b[24;11~"},
            {"Option+Menu", menu().with(option), normalCursor, "\x1b[29;3~"},
            {"Control+Menu", menu().with(control), normalCursor, "\x1b[29;5~"},
            // Num Lock off: the keypad's keys are cursor and editing keys, and its 5 is Begin.
            {"keypad Begin", keypadBegin, normalCursor, "\x1b[E"},
            {"keypad Begin, application", keypadBegin, applicationCursor, "\x1bOE"},
            {"Control+keypad Begin", Keystroke(keypadBegin).with(control), normalCursor, "\x1b[1;5E"},
            {"Control+keypad Up", keypadKey(Fk::upArrow).with(control), normalCursor, "\x1b[1;5A"},
            {"Control+keypad Delete", keypadKey(Fk::deleteForward).with(control), normalCursor, "\x1b[3;5~"},
            {"Option+keypad Page Up", keypadKey(Fk::pageUp).with(option), normalCursor, "\x1b[5;3~"},
        });
}

TEST(TerminalKeyboard, ControlKeysSendControlCharacters)
{
    // Control on top of whatever else the case adds.
    const auto ctrl = [](uint16_t keyCode, std::string key) { return letter(keyCode, key).with(control); };
    KeyboardHarness harness;
    // Letters map to 1 through 26 whatever their case, and the digits 2 to 8 map in order to NUL,
    // ESC, 0x1c, 0x1d, 0x1e, 0x1f and DEL. Several punctuation keys share a byte; both / and -
    // give 0x1f. Control with Cyrillic es on the C key still sends 0x03, while é on the 2 key
    // sends itself. Control+Shift+Tab keeps the backtab form, and Control+keypad Enter gives a
    // carriage return.
    expectSends(harness, {
                             {"Control+a", ctrl(0, "a"), normalCursor, "\x01"},
                             {"Control+Shift+A", ctrl(0, "A").with(shift), normalCursor, "\x01"},
                             {"Control+z", ctrl(6, "z"), normalCursor, "\x1a"},
                             {"Control+[", ctrl(33, "["), normalCursor, "\x1b"},
                             {"Control+]", ctrl(30, "]"), normalCursor, "\x1d"},
                             {"Control+\\", ctrl(42, "\\"), normalCursor, "\x1c"},
                             {"Control+_", ctrl(27, "_").with(shift), normalCursor, "\x1f"},
                             {"Control+^", ctrl(22, "^").with(shift), normalCursor, "\x1e"},
                             {"Control+6", ctrl(22, "6"), normalCursor, "\x1e"},
                             {"Control+space", ctrl(49, " "), normalCursor, std::string(1, '\0')},
                             {"Control+@", ctrl(19, "@").with(shift), normalCursor, std::string(1, '\0')},
                             {"Control+`", ctrl(50, "`"), normalCursor, std::string(1, '\0')},
                             {"Control+~", ctrl(50, "~").with(shift), normalCursor, "\x1e"},
                             {"Control+{", ctrl(33, "{").with(shift), normalCursor, "\x1b"},
                             {"Control+|", ctrl(42, "|").with(shift), normalCursor, "\x1c"},
                             {"Control+}", ctrl(30, "}").with(shift), normalCursor, "\x1d"},
                             {"Control+2", ctrl(19, "2"), normalCursor, std::string(1, '\0')},
                             {"Control+3", ctrl(20, "3"), normalCursor, "\x1b"},
                             {"Control+4", ctrl(21, "4"), normalCursor, "\x1c"},
                             {"Control+5", ctrl(23, "5"), normalCursor, "\x1d"},
                             {"Control+7", ctrl(26, "7"), normalCursor, "\x1f"},
                             {"Control+8", ctrl(28, "8"), normalCursor, "\x7f"},
                             {"Control+/", ctrl(44, "/"), normalCursor, "\x1f"},
                             {"Control+?", ctrl(44, "?").with(shift), normalCursor, "\x1f"},
                             {"Control+-", ctrl(27, "-"), normalCursor, "\x1f"},
                             {"Control+/ on a layout with / on Shift+7", ctrl(26, "/").with(shift),
                              normalCursor, "\x1f"},
                             // Keys without a control form send what they send without Control.
                             {"Control+1", ctrl(18, "1"), normalCursor, "1"},
                             {"Control+9", ctrl(25, "9"), normalCursor, "9"},
                             {"Control+0", ctrl(29, "0"), normalCursor, "0"},
                             {"Control+=", ctrl(24, "="), normalCursor, "="},
                             {"Control+#", ctrl(20, "#").with(shift), normalCursor, "#"},
                             {"Control+.", ctrl(47, "."), normalCursor, "."},
                             {"Control+Return", ctrl(36, "\r"), normalCursor, "\r"},
                             {"Control+Tab", ctrl(48, "\t"), normalCursor, "\t"},
                             {"Control+Shift+Tab", ctrl(48, "\x19").with(shift), normalCursor, "\x1b[Z"},
                             {"Control+Escape", ctrl(53, "\x1b"), normalCursor, "\x1b"},
                             {"Control+keypad Enter", ctrl(76, "\x03"), normalCursor, "\r"},
                             {"Control+keypad +", ctrl(69, "+").with(numericPad), normalCursor, "+"},
                             {"Control+e acute on the 2 key", ctrl(19, "\xc3\xa9"), normalCursor, "\xc3\xa9"},
                             {"Control+Backspace", backspace().with(control), normalCursor, "\x08"},
                             {"Control+Cyrillic es on the C key", ctrl(8, "\xd1\x81"), normalCursor, "\x03"},
                         });
}

TEST(TerminalKeyboard, EditingKeys)
{
    const Keystroke print = functionKey(105, Fk::printScreen);
    const Keystroke pause = functionKey(113, Fk::pause);
    KeyboardHarness harness;
    // Return, Tab, Escape and Backspace send one byte each, and forward delete sends CSI 3~. A
    // plain letter goes to the input system as text. Menu uses CSI 29~ in both cursor modes and
    // takes the modifier parameter like other tilde keys.
    expectSends(harness,
                {
                    {"Return", returnKey(), normalCursor, "\r"},
                    {"Tab", tab(), normalCursor, "\t"},
                    {"Shift+Tab", Keystroke(48, "\x19", "\x19").with(shift), normalCursor, "\x1b[Z"},
                    {"Escape", escapeKey(), normalCursor, "\x1b"},
                    // Shift with a key that has no shifted form sends the key.
                    {"Shift+Escape", escapeKey().with(shift), normalCursor, "\x1b"},
                    {"Shift+keypad Enter", Keystroke(76, "\x03", "\x03").with(numericPad | shift),
                     normalCursor, "\r"},
                    {"Backspace", backspace(), normalCursor, "\x7f"},
                    {"forward delete", forwardDelete(), normalCursor, "\x1b[3~"},
                    {"a letter is text", letter(0, "a"), normalCursor, "<text a>"},
                    {"Menu", menu(), normalCursor, "\x1b[29~"},
                    {"Menu, application", menu(), applicationCursor, "\x1b[29~"},
                    {"Shift+Menu", menu().with(shift), normalCursor, "\x1b[29;2~"},
                    {"Control+Alt+Menu", menu().with(control | option), normalCursor, "\x1b[29;7~"},
                    // Keys xterm sends nothing for send nothing, and print nothing.
                    {"Print", print, normalCursor, "<0 actions>"},
                    {"Scroll Lock", functionKey(107, Fk::scrollLock), normalCursor, "<0 actions>"},
                    {"Pause", pause, normalCursor, "<0 actions>"},
                    {"Alt+Pause", Keystroke(pause).with(option), normalCursor, "<0 actions>"},
                    {"Super+Alt+Print", Keystroke(print).with(command | option), normalCursor, "<0 actions>"},
                });
    // Backspace then sends Control-H instead of DEL. The setting stays on the shared harness, so
    // it is checked after the table.
    harness.keyboard.setBackspaceSendsControlH(true);
    EXPECT_EQ(harness.sendOf(backspace(), normalCursor), "\x08");
}

TEST(TerminalKeyboard, ApplicationKeypadSendsSs3FormsWhileNumLockIsOff)
{
    // These keys always carry numericPad; Num Lock is off unless a case adds withNumLock.
    const auto keypad = [](uint16_t keyCode, std::string typed) {
        return Keystroke(keyCode, typed, typed).with(numericPad);
    };
    // Application keypad mode plus the Kitty disambiguate flag, used by the last case.
    const Context kittyApplicationKeypad{Flags::disambiguateEscapeCodes, false, true};
    KeyboardHarness harness;
    // In application keypad mode keypad keys send ESC O and one letter: Enter M, * j, + k, - m, /
    // o, = X, the digits 0 to 9 p to y, and the point n. The digit's letter holds whether the
    // event types the digit or the cursor key Num Lock off puts there. Keys off the keypad, Num
    // Lock on, or numeric mode fall back to text or their usual bytes.
    expectSends(
        harness,
        {
            {"keypad Enter", keypad(76, "\x03"), applicationKeypad, "\x1bOM"},
            {"keypad *", keypad(67, "*"), applicationKeypad, "\x1bOj"},
            {"keypad +", keypad(69, "+"), applicationKeypad, "\x1bOk"},
            {"keypad -", keypad(78, "-"), applicationKeypad, "\x1bOm"},
            {"keypad /", keypad(75, "/"), applicationKeypad, "\x1bOo"},
            {"keypad =", keypad(81, "="), applicationKeypad, "\x1bOX"},
            {"keypad +, application cursor too", keypad(69, "+"), Context{{}, true, true}, "\x1bOk"},
            // Digits without Num Lock: a made-up event, or a keymap where Shift types them.
            {"keypad 0", keypad(82, "0").with(shift), applicationKeypad, "\x1bOp"},
            {"keypad 5", keypad(87, "5").with(shift), applicationKeypad, "\x1bOu"},
            {"keypad 7", keypad(89, "7").with(shift), applicationKeypad, "\x1bOw"},
            {"keypad 8", keypad(91, "8").with(shift), applicationKeypad, "\x1bOx"},
            {"keypad 9", keypad(92, "9").with(shift), applicationKeypad, "\x1bOy"},
            {"keypad .", keypad(65, ".").with(shift), applicationKeypad, "\x1bOn"},
            // Num Lock off makes the digit keys cursor and editing keys; they send their digit's form.
            {"keypad Home (7)", functionKey(200, Fk::home).with(numericPad), applicationKeypad, "\x1bOw"},
            {"keypad Up (8)", functionKey(200, Fk::upArrow).with(numericPad), applicationKeypad, "\x1bOx"},
            {"keypad Begin (5)", functionKey(200, Fk::begin).with(numericPad), applicationKeypad, "\x1bOu"},
            {"keypad Insert (0)", functionKey(200, Fk::insert).with(numericPad), applicationKeypad, "\x1bOp"},
            {"keypad Delete (.)", functionKey(200, Fk::deleteForward).with(numericPad), applicationKeypad,
             "\x1bOn"},
            {"keypad Home, numeric", functionKey(200, Fk::home).with(numericPad), normalCursor, "\x1b[H"},
            {"Up off the keypad", up(), applicationKeypad, "\x1b[A"},
            {"Home off the keypad", functionKey(115, Fk::home), applicationKeypad, "\x1b[H"},
            // Control without a control form, and Alt as Meta, send the key's SS3 form.
            {"Control+keypad +", keypad(69, "+").with(control), applicationKeypad, "\x1bOk"},
            {"Control+keypad Enter", keypad(76, "\x03").with(control), applicationKeypad, "\x1bOM"},
            {"Super+keypad +", keypad(69, "+").with(command), applicationKeypad, "<text +>"},
            // Num Lock on keeps the keypad numeric.
            {"keypad +, Num Lock", keypad(69, "+").withNumLock(), applicationKeypad, "<text +>"},
            {"keypad Enter, Num Lock", keypad(76, "\x03").withNumLock(), applicationKeypad, "\r"},
            {"keypad 5, Num Lock", keypad(87, "5").withNumLock(), applicationKeypad, "<text 5>"},
            {"keypad ., Num Lock", keypad(65, ".").withNumLock(), applicationKeypad, "<text .>"},
            // The numeric keypad is what it types.
            {"keypad +, numeric", keypad(69, "+"), normalCursor, "<text +>"},
            {"keypad Enter, numeric", keypad(76, "\x03"), normalCursor, "\r"},
            {"keypad 5, numeric", keypad(87, "5").with(shift), normalCursor, "<text 5>"},
            {"+ off the keypad", letter(24, "+").with(shift), applicationKeypad, "<text +>"},
            {"Return off the keypad", returnKey(), applicationKeypad, "\r"},
            // The Kitty protocol has keypad keys of its own.
            {"keypad 1, Kitty", keypad(83, "1"), kittyApplicationKeypad, "\x1b[57400u"},
        });
}

TEST(TerminalKeyboard, OptionAsMetaPrefixesEscapeAndAltComposesWithoutIt)
{
    KeyboardHarness harness;
    // Option makes the key type a composed character, while its unmodified character is x.
    const PlatformKeyEvent optionX = letter(7, "x").typing("\xe2\x89\x88").with(option);
    harness.keyboard.setOptionAsMetaKey(false);
    // Meta off: the composed character goes to the input system as text.
    EXPECT_EQ(harness.press(optionX, normalCursor), (std::vector<std::string>{"<text \xe2\x89\x88>"}));

    // Alt composes then, yet it still reaches the host with a key that types nothing.
    EXPECT_EQ(harness.sendOf(left().with(option), normalCursor), "\x1b[1;3D");

    harness.keyboard.setOptionAsMetaKey(true);
    // Meta on: Escape and the unmodified x go out as two separate sends, so press is used rather
    // than sendOf.
    EXPECT_EQ(harness.press(optionX, normalCursor), (std::vector<std::string>{"\x1b", "x"}));
}

TEST(TerminalKeyboard, AltIsMetaFromTheStartAndAltGrStillComposes)
{
    KeyboardHarness harness;
    // Meta is on for a fresh keyboard.
    EXPECT_TRUE(harness.keyboard.optionAsMetaKey());
    const Context disambiguate = kitty(Flags::disambiguateEscapeCodes);
    // Under Kitty, Alt+b reports b's code point 98 with modifier 1 + Alt 2 = 3. AltGr output
    // carries no modifier flag, so it stays text in either mode.
    expectSends(harness, {
                             {"Alt+b, Kitty", letter(11, "b").with(option), disambiguate, "\x1b[98;3u"},
                             // AltGr is no modifier of its own: the key arrives as the character it
                             // composed (German AltGr+Q and AltGr+E).
                             {"AltGr+q composes an at sign", letter(12, "@"), normalCursor, "<text @>"},
                             {"AltGr+e composes a euro sign", letter(14, "\xe2\x82\xac"), normalCursor,
                              "<text \xe2\x82\xac>"},
                             {"AltGr+q, Kitty", letter(12, "@"), disambiguate, "<text @>"},
                         });
}

TEST(TerminalKeyboard, AltSendsEscapeBeforeWhatTheKeySendsWithoutIt)
{
    const auto keypadEnter = Keystroke(76, "\x03", "\x03").with(numericPad);
    const auto keypadMinus = Keystroke(78, "-", "-").with(numericPad);
    struct Case {
        const char *name;
        PlatformKeyEvent event;
        Context context;
        std::vector<std::string> expected;
    };
    // Each case expects Escape as its own send, followed by exactly what the key sends without
    // Alt. That includes control bytes, backtab and the application keypad's SS3 forms.
    const Case cases[] = {
        {"Alt+b moves back a word in bash", letter(11, "b").with(option), normalCursor, {"\x1b", "b"}},
        {"Alt+Shift+b", letter(11, "B").with(option | shift), normalCursor, {"\x1b", "B"}},
        {"Control+Alt+f", letter(3, "f").with(option | control), normalCursor, {"\x1b", "\x06"}},
        {"Control+Alt+y", letter(16, "y").with(option | control), normalCursor, {"\x1b", "\x19"}},
        {"Control+Alt+[", letter(33, "[").with(option | control), normalCursor, {"\x1b", "\x1b"}},
        {"Control+Alt+space",
         letter(49, " ").with(option | control),
         normalCursor,
         {"\x1b", std::string(1, '\0')}},
        {"Control+Alt+/", letter(44, "/").with(option | control), normalCursor, {"\x1b", "\x1f"}},
        {"Control+Alt+Backspace", backspace().with(option | control), normalCursor, {"\x1b", "\x08"}},
        // Keys without a control form keep their character.
        {"Control+Alt+1", letter(18, "1").with(option | control), normalCursor, {"\x1b", "1"}},
        {"Alt+Backspace", backspace().with(option), normalCursor, {"\x1b", "\x7f"}},
        {"Alt+Return", returnKey().with(option), normalCursor, {"\x1b", "\r"}},
        {"Alt+Escape", escapeKey().with(option), normalCursor, {"\x1b", "\x1b"}},
        {"Alt+Shift+Tab",
         Keystroke(48, "\x19", "\x19").with(option | shift),
         normalCursor,
         {"\x1b", "\x1b[Z"}},
        {"Alt+keypad Enter", Keystroke(keypadEnter).with(option), normalCursor, {"\x1b", "\r"}},
        {"Alt+keypad Enter, application keypad",
         Keystroke(keypadEnter).with(option),
         applicationKeypad,
         {"\x1b", "\x1bOM"}},
        {"Alt+keypad -, application keypad",
         Keystroke(keypadMinus).with(option),
         applicationKeypad,
         {"\x1b", "\x1bOm"}},
    };
    // press rather than sendOf, since every case here sends twice.
    KeyboardHarness harness;
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(harness.press(testCase.event, testCase.context), testCase.expected);
    }
}

TEST(TerminalKeyboard, CommandOptionOTogglesMeta)
{
    KeyboardHarness harness;
    const PlatformKeyEvent commandOptionO = letter(31, "o").typing("\xc3\xb8").with(command | option);
    // Command+Option+O flips the Meta setting; in the legacy context the key is also handed to the
    // input system.
    EXPECT_EQ(harness.keyboard.keyDown(commandOptionO, normalCursor),
              std::vector<KeyboardAction>{KeyboardAction::interpretKeyEvents()});
    EXPECT_FALSE(harness.keyboard.optionAsMetaKey());

    // Under Kitty the same key yields no action at all and flips Meta back on.
    EXPECT_TRUE(harness.keyboard.keyDown(commandOptionO, kitty(Flags::disambiguateEscapeCodes)).empty());
    EXPECT_TRUE(harness.keyboard.optionAsMetaKey());
}

TEST(TerminalKeyboard, PlainPageKeysReachTheProgramAndShiftedPagingKeysScrollTheView)
{
    KeyboardHarness harness;
    const Context disambiguate = kitty(Flags::disambiguateEscapeCodes);
    // Plain paging keys go to the program in every mode, while Shift with Page Up, Page Down, Home
    // or End scrolls the view, Caps Lock or not. Adding Alt gives the key back to the program with
    // parameter 1 + Shift 1 + Alt 2 = 4. Shift+Insert alone pastes the primary selection; with
    // Control it is the program's.
    expectSends(
        harness,
        {
            {"Page Up", pageUp(), normalCursor, "\x1b[5~"},
            {"Page Up, application", pageUp(), applicationCursor, "\x1b[5~"},
            {"Page Down", pageDown(), normalCursor, "\x1b[6~"},
            {"Page Down, application", pageDown(), applicationCursor, "\x1b[6~"},
            {"Page Up, Kitty", pageUp(), disambiguate, "\x1b[5~"},
            {"Page Down, Kitty", pageDown(), disambiguate, "\x1b[6~"},
            {"Shift+Page Up", pageUp().with(shift), normalCursor, "<scroll page up>"},
            {"Shift+Page Down", pageDown().with(shift), applicationCursor, "<scroll page down>"},
            {"Shift+Home", home().with(shift), normalCursor, "<scroll to top>"},
            {"Shift+End", end().with(shift), applicationCursor, "<scroll to bottom>"},
            {"Shift+Page Up, Kitty", pageUp().with(shift), disambiguate, "<scroll page up>"},
            {"Shift+End, Kitty", end().with(shift), disambiguate, "<scroll to bottom>"},
            {"Shift+Page Up with Caps Lock", pageUp().with(shift | KeyModifierFlags::capsLock), normalCursor,
             "<scroll page up>"},
            {"Shift+Alt+Page Up is the program's", pageUp().with(shift | option), normalCursor, "\x1b[5;4~"},
            {"Shift+Insert pastes the primary selection", insert().with(shift), normalCursor,
             "<paste primary selection>"},
            {"Shift+Insert, Kitty", insert().with(shift), disambiguate, "<paste primary selection>"},
            {"Control+Insert is the program's", insert().with(control), normalCursor, "\x1b[2;5~"},
            {"Shift+Control+Insert is the program's", insert().with(shift | control), normalCursor,
             "\x1b[2;6~"},
        });

    // The page commands of the input system are the program's too.
    for (const char *selector : {"pageUp:", "scrollPageUp:"}) {
        // The paging selectors from the input system send the same bytes as the keys, in either
        // cursor mode.
        EXPECT_EQ(harness.keyboard.doCommand(selector, normalCursor),
                  std::vector<KeyboardAction>{KeyboardAction::send("\x1b[5~")});
        EXPECT_EQ(harness.keyboard.doCommand(selector, applicationCursor),
                  std::vector<KeyboardAction>{KeyboardAction::send("\x1b[5~")});
    }
    for (const char *selector : {"pageDown:", "scrollPageDown:"}) {
        EXPECT_EQ(harness.keyboard.doCommand(selector, normalCursor),
                  std::vector<KeyboardAction>{KeyboardAction::send("\x1b[6~")});
    }
    // This selector sends Page Down in normal cursor mode, but yields nothing in application
    // cursor mode.
    EXPECT_EQ(harness.keyboard.doCommand("pageDownAndModifySelection:", normalCursor),
              std::vector<KeyboardAction>{KeyboardAction::send("\x1b[6~")});
    EXPECT_TRUE(harness.keyboard.doCommand("pageDownAndModifySelection:", applicationCursor).empty());
}

TEST(TerminalKeyboard, UnknownTextCommandsSendNothingAndPrintNothing)
{
    TerminalKeyboard keyboard;
    // Capturing stdout checks that unknown selectors yield no action and log nothing there.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(keyboard.doCommand("moveUpAndModifySelection:", normalCursor).empty());
    EXPECT_TRUE(keyboard.doCommand("noop:", normalCursor).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(TerminalKeyboard, KittyModeEncodesFunctionalAndModifiedKeysAndLeavesTextToTheInputSystem)
{
    KeyboardHarness harness;
    const Context disambiguate = kitty(Flags::disambiguateEscapeCodes, true);
    // With disambiguation, modified text keys and Escape become CSI code;mods u reports. Control+a
    // gives 97;5u from a's code point and 1 + Control 4, taken from the unmodified character
    // although the event types 0x01. Arrows, F5, Page Up and Home keep legacy forms, Return stays
    // a carriage return, and keypad 1 gets its Kitty code.
    expectSends(
        harness,
        {
            {"Control+a", letter(0, "a").typing("\x01").with(control), disambiguate, "\x1b[97;5u"},
            {"Control+/", letter(44, "/").with(control), disambiguate, "\x1b[47;5u"},
            {"Control+-", letter(27, "-").with(control), disambiguate, "\x1b[45;5u"},
            {"Control+8", letter(28, "8").with(control), disambiguate, "\x1b[56;5u"},
            {"Escape", escapeKey(), disambiguate, "\x1b[27u"},
            {"Up", up(), disambiguate, "\x1b[A"},
            {"Shift+Tab", Keystroke(48, "\x19", "\x19").with(shift), disambiguate, "\x1b[9;2u"},
            {"Control+Backspace", backspace().with(control), disambiguate, "\x1b[127;5u"},
            {"Return", returnKey(), disambiguate, "\r"},
            {"F5", f(5), disambiguate, "\x1b[15~"},
            {"Keypad 1", Keystroke(83, "1", "1").with(numericPad), disambiguate, "\x1b[57400u"},
            {"Page Up without cursor mode", pageUp(), kitty(Flags::disambiguateEscapeCodes), "\x1b[5~"},
            {"Home command", home(), disambiguate, "\x1b[H"},
        });

    // A plain letter goes to the input system while the keyboard keeps a pending press event built
    // from the unmodified characters.
    const PlatformKeyEvent a = letter(0, "a");
    EXPECT_EQ(harness.keyboard.keyDown(a, disambiguate),
              std::vector<KeyboardAction>{KeyboardAction::interpretKeyEvents()});
    ASSERT_TRUE(harness.keyboard.pendingKittyKeyEvent());
    EXPECT_EQ(harness.keyboard.pendingKittyKeyEvent()->eventType, KittyKeyboardEventType::press);
    EXPECT_EQ(harness.keyboard.pendingKittyKeyEvent()->event.charactersIgnoringModifiers, "a");
}

TEST(TerminalKeyboard, KittyCommandsUseThePendingKeysModifiers)
{
    TerminalKeyboard keyboard;
    const Context flags = kitty(Flags::disambiguateEscapeCodes);
    // Shift+Return goes to the input system and leaves a pending event with Shift, which the
    // commands below reuse.
    EXPECT_EQ(keyboard.keyDown(returnKey().with(shift), flags),
              std::vector<KeyboardAction>{KeyboardAction::interpretKeyEvents()});
    // The pending Shift gives 13;2u here and 9;2u for insertBacktab.
    EXPECT_EQ(keyboard.doCommand("insertNewline:", flags),
              std::vector<KeyboardAction>{KeyboardAction::send("\x1b[13;2u")});
    EXPECT_EQ(keyboard.doCommand("insertBacktab:", flags),
              std::vector<KeyboardAction>{KeyboardAction::send("\x1b[9;2u")});
    // Commands the protocol has no key for keep their legacy bytes.
    EXPECT_EQ(keyboard.doCommand("moveToLeftEndOfLine:", flags),
              std::vector<KeyboardAction>{KeyboardAction::send("\x1b"
                                                               "b")});

    // Without a pending event the command falls back to its legacy byte.
    keyboard.takePendingKittyKeyEvent();
    EXPECT_EQ(keyboard.doCommand("insertNewline:", flags),
              std::vector<KeyboardAction>{KeyboardAction::send("\r")});
    // While an input method composes, the encoder reports nothing and the legacy bytes go out.
    keyboard.setKittyIsComposing(true);
    // Composing suppresses the Kitty report even with the flag set.
    EXPECT_EQ(keyboard.doCommand("deleteBackward:", flags),
              std::vector<KeyboardAction>{KeyboardAction::send("\x7f")});
}

TEST(TerminalKeyboard, KittyRepeatsAreReportedOnlyWithEventTypes)
{
    TerminalKeyboard keyboard;
    const Flags eventTypes = Flags::reportEventTypes;
    const Flags allKeys = Flags::reportAllKeysAsEscapeCodes;
    // With reportEventTypes a repeat carries event type 2 after a colon. That forces the modifier
    // field to be written, as 1, even for a bare Up.
    EXPECT_EQ(keyboard.keyDown(up().repeated(), kitty(eventTypes)),
              std::vector<KeyboardAction>{KeyboardAction::send("\x1b[1;1:2A")});
    EXPECT_EQ(keyboard.keyDown(up().repeated(), kitty(Flags::disambiguateEscapeCodes)),
              std::vector<KeyboardAction>{KeyboardAction::send("\x1b[A")});
    EXPECT_EQ(keyboard.keyDown(letter(0, "a").with(control).repeated(), kitty(eventTypes)),
              std::vector<KeyboardAction>{KeyboardAction::send("\x1b[97;5:2u")});

    // For a plain letter, the pending event records repeatPress only when all keys are reported as
    // escape codes; with event types alone it records press.
    keyboard.keyDown(letter(0, "a").repeated(), kitty(eventTypes | allKeys));
    EXPECT_EQ(keyboard.pendingKittyKeyEvent()->eventType, KittyKeyboardEventType::repeatPress);
    keyboard.keyDown(letter(0, "a").repeated(), kitty(eventTypes));
    EXPECT_EQ(keyboard.pendingKittyKeyEvent()->eventType, KittyKeyboardEventType::press);
}

TEST(TerminalKeyboard, KeyUpIsReportedOnlyWithEventTypes)
{
    TerminalKeyboard keyboard;
    const Flags eventTypes = Flags::reportEventTypes;
    const Flags allKeys = Flags::reportAllKeysAsEscapeCodes;
    const auto release = [&](const PlatformKeyEvent &event, Flags flags) {
        return str(keyboard.keyUp(event, kitty(flags)));
    };
    // Releases need reportEventTypes and carry event type 3. A plain letter or Return is released
    // only when all keys are escape codes as well, and Control+Return and Control+Tab give nothing
    // with event types alone.
    EXPECT_EQ(str(keyboard.keyUp(up(), normalCursor)), "<nothing>");
    EXPECT_EQ(release(up(), Flags::disambiguateEscapeCodes), "<nothing>");
    EXPECT_EQ(release(up(), eventTypes), "\x1b[1;1:3A");
    EXPECT_EQ(release(letter(0, "a"), eventTypes), "<nothing>");
    EXPECT_EQ(release(letter(0, "a").with(control), eventTypes), "\x1b[97;5:3u");
    EXPECT_EQ(release(letter(0, "a"), eventTypes | allKeys), "\x1b[97;1:3u");
    EXPECT_EQ(release(returnKey().with(control), eventTypes), "<nothing>");
    EXPECT_EQ(release(tab().with(control), eventTypes), "<nothing>");
    EXPECT_EQ(release(returnKey(), eventTypes | allKeys), "\x1b[13;1:3u");
    EXPECT_EQ(release(Keystroke(83, "1", "1").with(numericPad), eventTypes), "\x1b[57400;1:3u");
}

TEST(TerminalKeyboard, ModifierKeysAreReportedUnderAllKeysAsEscapeCodes)
{
    TerminalKeyboard keyboard;
    const Flags eventTypes = Flags::reportEventTypes;
    const Flags allKeys = Flags::reportAllKeysAsEscapeCodes;
    // A modifier key's own event: down carries its modifier flag and up carries none.
    const PlatformKeyEvent leftShiftDown = Keystroke(56, "", "").with(shift);
    const PlatformKeyEvent leftShiftUp = Keystroke(56, "", "");
    const auto change = [&](const PlatformKeyEvent &event, Flags flags) {
        return str(keyboard.flagsChanged(event, kitty(flags)));
    };
    // A modifier press is reported under reportAllKeysAsEscapeCodes with its own bit set, so Shift
    // gives 1 + 1 = 2. The release, event type 3, also needs reportEventTypes, and disambiguation
    // alone reports nothing.
    EXPECT_EQ(change(leftShiftDown, eventTypes | allKeys), "\x1b[57441;2u");
    EXPECT_EQ(change(leftShiftUp, eventTypes | allKeys), "\x1b[57441;1:3u");
    EXPECT_EQ(change(leftShiftDown, allKeys), "\x1b[57441;2u");
    EXPECT_EQ(change(leftShiftUp, allKeys), "<nothing>");
    EXPECT_EQ(change(leftShiftDown, eventTypes | Flags::disambiguateEscapeCodes), "<nothing>");
    // Option counts whatever the Meta setting says.
    EXPECT_EQ(change(Keystroke(61, "", "").with(option | shift), allKeys), "\x1b[57449;4u");
    EXPECT_EQ(change(Keystroke(54, "", "").with(command), allKeys), "\x1b[57450;9u");
    EXPECT_EQ(change(Keystroke(57, "", "").with(KeyModifierFlags::capsLock), allKeys), "\x1b[57358;65u");
    EXPECT_EQ(change(Keystroke(63, "", ""), allKeys), "<nothing>");

    // Composing suppresses modifier reports too.
    keyboard.setKittyIsComposing(true);
    EXPECT_EQ(change(leftShiftDown, eventTypes | allKeys), "<nothing>");
}

TEST(TerminalKeyboard, KittyKeyEventsCarryTheShiftedAndBaseLayoutKeys)
{
    TerminalKeyboard keyboard;
    const auto press = KittyKeyboardEventType::press;

    // key is the lowercase unshifted character and shiftedKey what was typed; baseLayoutKey stays
    // empty here.
    const auto shifted = keyboard.kittyKeyEvent(letter(0, "A").with(shift), press, std::nullopt);
    ASSERT_TRUE(shifted);
    EXPECT_EQ(shifted->key, KittyKey::unicode('a'));
    EXPECT_EQ(shifted->shiftedKey, U'A');
    EXPECT_EQ(shifted->baseLayoutKey, std::nullopt);
    EXPECT_EQ(shifted->modifiers, Mods::shift);

    // A Cyrillic layout: the key in the "a" position types ef.
    const auto cyrillic = keyboard.kittyKeyEvent(letter(3, "\xd0\xa4").with(shift), press, "x");
    // The third argument becomes the event's text, and baseLayoutKey gives this key's Latin f.
    ASSERT_TRUE(cyrillic);
    EXPECT_EQ(cyrillic->key, KittyKey::unicode(U'ф'));
    EXPECT_EQ(cyrillic->shiftedKey, U'Ф');
    EXPECT_EQ(cyrillic->baseLayoutKey, U'f');
    EXPECT_EQ(cyrillic->text, "x");

    // An event with no characters yields no Kitty event.
    EXPECT_EQ(keyboard.kittyKeyEvent(Keystroke(0, "", ""), press, std::nullopt), std::nullopt);

    const auto optionA = letter(0, "a").with(option | control | command | KeyModifierFlags::capsLock);
    // Alt joins the modifiers only while Option is Meta, whereas Control, Super and Caps Lock join
    // under both settings.
    keyboard.setOptionAsMetaKey(false);
    EXPECT_EQ(keyboard.kittyKeyEvent(optionA, press, std::nullopt)->modifiers,
              Mods::ctrl | Mods::super | Mods::capsLock);
    keyboard.setOptionAsMetaKey(true);
    EXPECT_EQ(keyboard.kittyKeyEvent(optionA, press, std::nullopt)->modifiers,
              Mods::alt | Mods::ctrl | Mods::super | Mods::capsLock);
}

TEST(TerminalKeyboard, FunctionalKeysComeFromKeypadCodesAndFunctionCharacters)
{
    using Key = KittyFunctionalKey;
    struct Case {
        PlatformKeyEvent event;
        std::optional<Key> expected;
    };
    // Keypad events map to keypad keys by key code, and function characters map to their named
    // keys. The keypad's cursor characters under key code 200 map to keypad variants. Begin off
    // the keypad, letters and empty events map to nothing.
    const Case cases[] = {
        {Keystroke(83, "1", "1"), Key::keypad1},
        {Keystroke(91, "8", "8"), Key::keypad8},
        {Keystroke(76, "\x03", "\x03"), Key::keypadEnter},
        {up(), Key::up},
        {functionKey(200, Fk::upArrow).with(numericPad), Key::keypadUp},
        {functionKey(200, Fk::home).with(numericPad), Key::keypadHome},
        {f(1), Key::f1},
        {functionKey(0, 0xF715), Key::f18},
        {functionKey(0, Fk::f35), Key::f35},
        {functionKey(0, Fk::menu), Key::menu},
        {functionKey(0, Fk::begin), std::nullopt},
        {letter(0, "a"), std::nullopt},
        {Keystroke(0, "", ""), std::nullopt},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.event.keyCode);
        EXPECT_EQ(TerminalKeyboard::kittyFunctionalKey(testCase.event), testCase.expected);
    }
    // Only a keypad key that types a printable character gets text; Enter and Up get none.
    EXPECT_EQ(TerminalKeyboard::kittyTextForFunctionalKey(Key::keypad1, Keystroke(83, "1", "1")), "1");
    EXPECT_EQ(TerminalKeyboard::kittyTextForFunctionalKey(Key::keypadEnter, Keystroke(76, "\x03", "\x03")),
              std::nullopt);
    EXPECT_EQ(TerminalKeyboard::kittyTextForFunctionalKey(Key::up, up()), std::nullopt);
}

TEST(StandardKeyBindings, EditingKeysBecomeTextCommandsAndKeysWithoutCharactersNeverBecomeText)
{
    struct Case {
        const char *name;
        PlatformKeyEvent event;
        std::optional<std::string_view> expected;
    };
    // Editing keys map to input-system selectors. A key without characters and with no binding,
    // such as Control+Up or F13, still yields noop:, so it never becomes text. Letters, Option+e
    // included, yield nothing and are inserted as text.
    const Case cases[] = {
        {"Up", up(), "moveUp:"},
        {"Shift+Up", up().with(shift), "moveUpAndModifySelection:"},
        {"Command+Left", left().with(command), "moveToLeftEndOfLine:"},
        {"Home", home(), "scrollToBeginningOfDocument:"},
        {"Shift+Page Down", functionKey(121, Fk::pageDown).with(shift), "pageDownAndModifySelection:"},
        {"Return", returnKey(), "insertNewline:"},
        {"Shift+Tab", tab().with(shift), "insertBacktab:"},
        {"Control+Up", up().with(control), "noop:"},
        {"F13", functionKey(105, 0xF710), "noop:"},
        {"a", letter(0, "a"), std::nullopt},
        {"Option+e", letter(14, "e").with(option), std::nullopt},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(StandardKeyBindings::textCommand(testCase.event), testCase.expected);
    }
}

} // namespace
} // namespace kestrix
