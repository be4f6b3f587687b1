// Key events, input-method text and paste through a real view, with key events as the desktop
// delivers them: X key codes, keysyms and text from the US layout.

#include "Kestrix/view/PlatformKeyEventAdaptor.h"
#include "Kestrix/view/PrimarySelection.h"
#include "TerminalViewTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QtTest/QTest>

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <memory>
#include <string>
#include <vector>
#include <xkbcommon/xkbcommon.h>

namespace kestrix {
namespace {

using testing::ViewFixture;

// Drives a real terminal view with key, input-method and paste events and checks the bytes its
// fixture host receives. UsKeyboard compiles the US layout with xkbcommon and turns a Linux evdev
// code plus Qt modifiers into a QKeyEvent carrying the X key code, keysym and layout text, so most
// cases look like desktop events; others use QTest's made-up events, which carry no native codes.
// The tests send each event straight to the view, and takeSent drains the host's record between
// checks, so every expectation covers only the input since the previous drain. Terminal modes such
// as cursor and keypad modes, Kitty flags, bracketed paste and the alternate screen are switched
// by feeding host output before the keys. Modes persist within a test, which is why several loops
// set them again at the top of each pass.
const Qt::KeyboardModifiers none = Qt::NoModifier;
const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
const Qt::KeyboardModifiers alt = Qt::AltModifier;

// The US layout from the system's keyboard data.
class UsKeyboard {
public:
    UsKeyboard()
        : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS))
    {
        // The evdev rules with a pc105 US layout and empty variant and options; if the keyboard
        // data is missing, keymap_ stays null and loaded() reports it, which SetUp checks.
        const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
        keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    // Releases the keymap before the context it was compiled in; copying is deleted so that no
    // second object releases either of them again.
    ~UsKeyboard()
    {
        xkb_keymap_unref(keymap_);
        xkb_context_unref(context_);
    }
    UsKeyboard(const UsKeyboard &) = delete;
    UsKeyboard &operator=(const UsKeyboard &) = delete;

    bool loaded() const { return keymap_ != nullptr; }

    // Builds one event as the desktop would, from a fresh xkb state on every call, so no modifier
    // carries over from an earlier event; the given modifiers are set as depressed ones only.
    // Nothing is locked, so Num Lock is off and keypad keys resolve to their cursor and editing
    // keysyms. The Qt key defaults to Key_unknown and the native modifiers are 0, so unless a
    // caller passes a Qt key the view has only the key code, keysym and text to go by.
    QKeyEvent event(uint32_t evdevCode, Qt::KeyboardModifiers modifiers, QEvent::Type type = QEvent::KeyPress,
                    bool repeat = false, int qtKey = Qt::Key_unknown) const
    {
        xkb_state *state = xkb_state_new(keymap_);
        xkb_state_update_mask(state, modifierMask(modifiers), 0, 0, 0, 0, 0);
        // XKB key codes are evdev codes offset by 8, so KEY_A, evdev 30, becomes X key code 38.
        const xkb_keycode_t code = evdevCode + 8;
        const xkb_keysym_t keysym = xkb_state_key_get_one_sym(state, code);
        // Zero-filled so the text stays empty for a key that produces none; xkb writes a
        // terminated string within the 16 bytes it is given.
        char text[16] = {};
        xkb_state_key_get_utf8(state, code, text, sizeof text);
        xkb_state_unref(state);
        return QKeyEvent(type, qtKey, modifiers, code, keysym, 0, QString::fromUtf8(text), repeat);
    }

private:
    // Sets the bit of the keymap's modifier of each matching name; Qt modifiers other than Shift,
    // Control and Alt add nothing, so a super case reaches xkb with no modifier while its
    // QKeyEvent still carries Qt::MetaModifier.
    xkb_mod_mask_t modifierMask(Qt::KeyboardModifiers modifiers) const
    {
        xkb_mod_mask_t mask = 0;
        const auto add = [&](const char *name) { mask |= 1u << xkb_keymap_mod_get_index(keymap_, name); };
        if (modifiers & Qt::ShiftModifier) {
            add(XKB_MOD_NAME_SHIFT);
        }
        if (modifiers & Qt::ControlModifier) {
            add(XKB_MOD_NAME_CTRL);
        }
        if (modifiers & Qt::AltModifier) {
            add(XKB_MOD_NAME_ALT);
        }
        return mask;
    }

    xkb_context *context_;
    xkb_keymap *keymap_ = nullptr;
};

class TerminalViewKeyboardTest : public ::testing::Test {
protected:
    // An assertion in SetUp stops the test before its body, so a machine without the layout fails
    // with this message rather than with wrong bytes.
    void SetUp() override { ASSERT_TRUE(keyboard.loaded()) << "the xkb-data package provides the US layout"; }

    // Delivers a press built from the US layout directly to the view; release does the same with
    // KeyRelease, with the modifiers still reported while the key goes up.
    void press(uint32_t evdevCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent down = keyboard.event(evdevCode, modifiers);
        QApplication::sendEvent(f.view, &down);
    }
    void release(uint32_t evdevCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent up = keyboard.event(evdevCode, modifiers, QEvent::KeyRelease);
        QApplication::sendEvent(f.view, &up);
    }
    // Returns what the host received since the last call and clears both the bytes and the record
    // of input kinds, so later checks see only later keys; separate writes read back as one
    // string, as the Alt test shows with two writes giving one result.
    std::string takeSent()
    {
        std::string text = f.host.sentText();
        f.host.sent.clear();
        f.host.sentInputs.clear();
        return text;
    }

    // Declared before the fixture, so the keymap exists when the view is built and is destroyed
    // only after the view.
    UsKeyboard keyboard;
    ViewFixture f;
};

TEST_F(TerminalViewKeyboardTest, DesktopKeysReachTheEncoderAsTheirKeysAndPrintNothing)
{
    // The encoding itself is the keyboard's; here each key and modifier the desktop reports is
    // mapped once, and a key with no sequence prints nothing either.
    struct Case {
        const char *name;
        uint32_t key;
        Qt::KeyboardModifiers modifiers;
        bool applicationCursor;
        std::string expected;
    };
    const Qt::KeyboardModifiers super = Qt::MetaModifier;
    // Modifier parameters are one plus shift 1, alt 2, ctrl 4 and super 8: ctrl+shift+down gives
    // 6, ctrl+alt+shift+right 8, super+alt+left 1+8+2 = 11. Control letters keep a letter's low
    // five bits, so ctrl+alt+f is ESC then 0x66 & 0x1f = 0x06, and ctrl+alt+y ESC then 0x19.
    const Case cases[] = {
        {"up", KEY_UP, none, false, "\x1b[A"},
        {"up, application mode", KEY_UP, none, true, "\x1bOA"},
        {"shift+down", KEY_DOWN, shift, false, "\x1b[1;2B"},
        {"ctrl+shift+down", KEY_DOWN, ctrl | shift, false, "\x1b[1;6B"},
        {"ctrl+alt+shift+right", KEY_RIGHT, ctrl | alt | shift, false, "\x1b[1;8C"},
        {"super+left", KEY_LEFT, super, false, "\x1b[1;9D"},
        {"super+alt+left", KEY_LEFT, super | alt, false, "\x1b[1;11D"},
        {"home", KEY_HOME, none, false, "\x1b[H"},
        {"end, application mode", KEY_END, none, true, "\x1bOF"},
        {"insert", KEY_INSERT, none, false, "\x1b[2~"},
        {"forward delete", KEY_DELETE, none, false, "\x1b[3~"},
        {"page up", KEY_PAGEUP, none, false, "\x1b[5~"},
        {"alt+page down, application", KEY_PAGEDOWN, alt, true, "\x1b[6;3~"},
        {"F1", KEY_F1, none, false, "\x1bOP"},
        {"ctrl+F2", KEY_F2, ctrl, false, "\x1b[1;5Q"},
        {"shift+F3", KEY_F3, shift, false, "\x1b[1;2R"},
        {"alt+F4", KEY_F4, alt, false, "\x1b[1;3S"},
        {"F5", KEY_F5, none, false, "\x1b[15~"},
        {"shift+F6", KEY_F6, shift, false, "\x1b[17;2~"},
        {"alt+F7", KEY_F7, alt, false, "\x1b[18;3~"},
        {"alt+shift+F8", KEY_F8, alt | shift, false, "\x1b[19;4~"},
        {"shift+F9", KEY_F9, shift, false, "\x1b[20;2~"},
        {"ctrl+F10", KEY_F10, ctrl, false, "\x1b[21;5~"},
        {"shift+F11", KEY_F11, shift, false, "\x1b[23;2~"},
        {"ctrl+shift+F12", KEY_F12, ctrl | shift, false, "\x1b[24;6~"},
        {"menu", KEY_COMPOSE, none, false, "\x1b[29~"},
        // Keys xterm sends nothing for: nothing, and no line on standard output.
        {"print", KEY_SYSRQ, none, false, ""},
        {"pause", KEY_PAUSE, none, false, ""},
        {"scroll lock", KEY_SCROLLLOCK, none, false, ""},
        {"super+alt+print", KEY_SYSRQ, super | alt, false, ""},
        {"the F13 key, which the keymap gives no keysym it has a sequence for", KEY_F13, none, false, ""},
        // Num Lock off: the keypad's keys are cursor and editing keys, and its 5 is Begin.
        {"keypad up", KEY_KP8, none, false, "\x1b[A"},
        {"keypad begin", KEY_KP5, none, false, "\x1b[E"},
        {"ctrl+keypad delete", KEY_KPDOT, ctrl, false, "\x1b[3;5~"},
        {"alt+keypad page up", KEY_KP9, alt, false, "\x1b[5;3~"},
        {"ctrl+keypad enter", KEY_KPENTER, ctrl, false, "\r"},
        {"alt+keypad enter", KEY_KPENTER, alt, false, "\x1b\r"},
        {"return", KEY_ENTER, none, false, "\r"},
        {"escape", KEY_ESC, none, false, "\x1b"},
        {"tab", KEY_TAB, none, false, "\t"},
        {"shift+tab", KEY_TAB, shift, false, "\x1b[Z"},
        {"alt+shift+tab", KEY_TAB, alt | shift, false, "\x1b\x1b[Z"},
        {"backspace", KEY_BACKSPACE, none, false, "\x7f"},
        {"ctrl+backspace", KEY_BACKSPACE, ctrl, false, "\x08"},
        {"a", KEY_A, none, false, "a"},
        {"shift+a", KEY_A, shift, false, "A"},
        {"ctrl+a", KEY_A, ctrl, false, "\x01"},
        {"ctrl+alt+f", KEY_F, ctrl | alt, false, "\x1b\x06"},
        {"ctrl+alt+y", KEY_Y, ctrl | alt, false, "\x1b\x19"},
        {"ctrl+[", KEY_LEFTBRACE, ctrl, false, "\x1b"},
        {"ctrl+space", KEY_SPACE, ctrl, false, std::string(1, '\0')},
        {"ctrl+2", KEY_2, ctrl, false, std::string(1, '\0')},
        {"ctrl+@ typed as ctrl+shift+2", KEY_2, ctrl | shift, false, std::string(1, '\0')},
        {"ctrl+? typed as ctrl+shift+/", KEY_SLASH, ctrl | shift, false, "\x1f"},
        {"ctrl+1", KEY_1, ctrl, false, "1"},
        {"ctrl+# typed as ctrl+shift+3", KEY_3, ctrl | shift, false, "#"},
        // The other keys of the main block, once each.
        {"ctrl+4", KEY_4, ctrl, false, "\x1c"},
        {"ctrl+5", KEY_5, ctrl, false, "\x1d"},
        {"ctrl+6", KEY_6, ctrl, false, "\x1e"},
        {"ctrl+7", KEY_7, ctrl, false, "\x1f"},
        {"ctrl+8", KEY_8, ctrl, false, "\x7f"},
        {"ctrl+9", KEY_9, ctrl, false, "9"},
        {"ctrl+0", KEY_0, ctrl, false, "0"},
        {"ctrl+-", KEY_MINUS, ctrl, false, "\x1f"},
        {"ctrl+=", KEY_EQUAL, ctrl, false, "="},
        {"ctrl+]", KEY_RIGHTBRACE, ctrl, false, "\x1d"},
        {"ctrl+\\", KEY_BACKSLASH, ctrl, false, "\x1c"},
        {"ctrl+`", KEY_GRAVE, ctrl, false, std::string(1, '\0')},
        {"ctrl+.", KEY_DOT, ctrl, false, "."},
    };
    for (const Case &c : cases) {
        // Cursor-key mode is set or reset on every case, because an application-mode row would
        // otherwise change the rows after it.
        f.view->feedHostOutput(std::string_view(c.applicationCursor ? "\x1b[?1h" : "\x1b[?1l"));
        // No key falls through to the text commands of another platform's input system.
        ::testing::internal::CaptureStdout();
        press(c.key, c.modifiers);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.name;
        EXPECT_EQ(takeSent(), c.expected) << c.name;
    }
}

TEST_F(TerminalViewKeyboardTest, ApplicationKeypadSendsSs3FormsWhileNumLockIsOff)
{
    struct Case {
        const char *name;
        uint32_t key;
        Qt::KeyboardModifiers modifiers;
        std::string expected;
    };
    // Each row is a US-layout event with nothing locked, so Num Lock is off; in application keypad
    // mode the keys send SS3 forms, and Alt only prefixes ESC, as the last row's doubled escape
    // shows.
    const Case numLockOff[] = {
        {"keypad enter", KEY_KPENTER, none, "\x1bOM"},
        {"keypad +", KEY_KPPLUS, none, "\x1bOk"},
        {"keypad -", KEY_KPMINUS, none, "\x1bOm"},
        {"keypad *", KEY_KPASTERISK, none, "\x1bOj"},
        {"keypad /", KEY_KPSLASH, none, "\x1bOo"},
        // Without Num Lock the digit keys are cursor and editing keys; they send their digit's form.
        {"keypad 8 (up)", KEY_KP8, none, "\x1bOx"},
        {"keypad 7 (home)", KEY_KP7, none, "\x1bOw"},
        {"keypad 5 (begin)", KEY_KP5, none, "\x1bOu"},
        {"keypad 0 (insert)", KEY_KP0, none, "\x1bOp"},
        {"keypad . (delete)", KEY_KPDOT, none, "\x1bOn"},
        {"alt+keypad enter", KEY_KPENTER, alt, "\x1b\x1bOM"},
    };
    // ESC = turns on application keypad mode for everything up to the ESC > near the end of this
    // test.
    f.view->feedHostOutput(std::string_view("\x1b="));
    for (const Case &c : numLockOff) {
        press(c.key, c.modifiers);
        EXPECT_EQ(takeSent(), c.expected) << c.name;
    }
    // A made-up keypad digit carries no Num Lock.
    QTest::keyClick(f.view, Qt::Key_0, Qt::KeypadModifier);
    QTest::keyClick(f.view, Qt::Key_9, Qt::KeypadModifier);
    QTest::keyClick(f.view, Qt::Key_Period, Qt::KeypadModifier);
    // A QTest event has no native modifiers, so it counts as Num Lock off: keypad 0, 9 and . give
    // the SS3 letters p, y and n, matching the rows above for 0 and the dot.
    EXPECT_EQ(takeSent(), "\x1bOp\x1bOy\x1bOn");

    // Num Lock on keeps the keypad numeric, as does the numeric keypad mode.
    struct NumLockCase {
        const char *name;
        uint32_t key;
        int qtKey;
        xkb_keysym_t keysym;
        const char *text;
        std::string expected;
    };
    const NumLockCase numLockOn[] = {
        {"keypad enter", KEY_KPENTER, Qt::Key_Enter, XKB_KEY_KP_Enter, "\r", "\r"},
        {"keypad +", KEY_KPPLUS, Qt::Key_Plus, XKB_KEY_KP_Add, "+", "+"},
        {"keypad 8", KEY_KP8, Qt::Key_8, XKB_KEY_KP_8, "8", "8"},
        {"keypad .", KEY_KPDOT, Qt::Key_Period, XKB_KEY_KP_Decimal, ".", "."},
    };
    // Passed as the event's native modifiers so the view reads Num Lock as on; these events carry
    // their own Qt key, keysym and text because UsKeyboard never locks Num Lock.
    const quint32 numLockMask = 0x10;
    for (const NumLockCase &c : numLockOn) {
        // c.key + 8 turns the evdev code into the X key code, as UsKeyboard does.
        QKeyEvent event(QEvent::KeyPress, c.qtKey, Qt::KeypadModifier, c.key + 8, c.keysym, numLockMask,
                        c.text);
        QApplication::sendEvent(f.view, &event);
        EXPECT_EQ(takeSent(), c.expected) << c.name;
    }
    // Back in numeric keypad mode, plain keypad + and Enter from the US layout send their text
    // even with Num Lock off.
    f.view->feedHostOutput(std::string_view("\x1b>"));
    press(KEY_KPPLUS);
    press(KEY_KPENTER);
    EXPECT_EQ(takeSent(), "+\r");
}

TEST_F(TerminalViewKeyboardTest, ControlLettersOnACyrillicLayoutSendTheirControlCharacters)
{
    // The Qt key 0x421 and the Cyrillic keysym name no Latin letter, but the key code is the one C
    // has on the US layout; the expected 0x03 is ctrl+C, so the control character has to come from
    // the key's position.
    QKeyEvent controlEs(QEvent::KeyPress, 0x421, ctrl, KEY_C + 8, XKB_KEY_Cyrillic_es, 0);
    QApplication::sendEvent(f.view, &controlEs);
    EXPECT_EQ(takeSent(), "\x03");
}

TEST_F(TerminalViewKeyboardTest, BackspaceSendsControlHWhenAskedAndControlSwapsTheTwo)
{
    // With the option on, plain Backspace sends BS, Control switches it to DEL, and Alt keeps the
    // option's BS behind its ESC prefix.
    f.view->setBackspaceSendsControlH(true);
    press(KEY_BACKSPACE);
    EXPECT_EQ(takeSent(), "\x08");
    press(KEY_BACKSPACE, ctrl);
    EXPECT_EQ(takeSent(), "\x7f");
    press(KEY_BACKSPACE, alt);
    EXPECT_EQ(takeSent(), "\x1b\x08");
}

TEST_F(TerminalViewKeyboardTest, AltIsMetaFromTheStartAndItsEscapeIsASendOfItsOwn)
{
    // Alt acts as Meta with no setup: ESC goes as a write of its own before the letter, which the
    // size check of two counts, while takeSent reads both as one string.
    press(KEY_B, alt);
    ASSERT_EQ(f.host.sent.size(), 2u);
    EXPECT_EQ(takeSent(), "\x1b"
                          "b");
    press(KEY_X, alt);
    ASSERT_EQ(f.host.sent.size(), 2u);
    EXPECT_EQ(takeSent(), "\x1bx");
}

TEST_F(TerminalViewKeyboardTest, AltGrComposesTheCharacterOfItsLevel)
{
    // German layout: AltGr+Q types an at sign and AltGr+E a euro sign. AltGr reaches the view as
    // the group switch, never as Alt.
    struct Case {
        uint32_t key;
        int qtKey;
        uint32_t keysym;
        const char *text;
    };
    const Case cases[] = {
        {KEY_Q, Qt::Key_At, XKB_KEY_at, "@"},
        {KEY_E, 0x20AC, XKB_KEY_EuroSign, "\xe2\x82\xac"},
        {KEY_7, Qt::Key_BraceLeft, XKB_KEY_braceleft, "{"},
    };
    for (const Case &c : cases) {
        for (Qt::KeyboardModifiers modifiers :
             {Qt::KeyboardModifiers(none), Qt::KeyboardModifiers(Qt::GroupSwitchModifier)}) {
            QKeyEvent event(QEvent::KeyPress, c.qtKey, modifiers, c.key + 8, c.keysym, 0,
                            QString::fromUtf8(c.text));
            QApplication::sendEvent(f.view, &event);
            EXPECT_EQ(takeSent(), c.text);
        }
    }
}

TEST_F(TerminalViewKeyboardTest, PageKeysReachTheProgramAndShiftedPagingKeysScrollTheView)
{
    // A hundred lines push the screen well into scrollback, leaving room to page both ways.
    for (int i = 0; i < 100; ++i) {
        f.view->feedHostOutput(std::string_view("line\r\n"));
    }
    // The bottom view's yDisp; unshifted page keys go to the host and leave the view there.
    const int64_t bottom = f.terminal().buffer()->yDisp();
    press(KEY_PAGEUP);
    press(KEY_PAGEDOWN);
    EXPECT_EQ(takeSent(), "\x1b[5~\x1b[6~");
    EXPECT_EQ(f.terminal().buffer()->yDisp(), bottom);

    struct Case {
        uint32_t key;
        int64_t yDisp;
    };
    // Shifted page keys move one screen of 25 rows: bottom-25, bottom-50, then back to bottom-25;
    // shift+Home reaches the top of scrollback at 0 and shift+End returns to the bottom.
    const Case cases[] = {
        {KEY_PAGEUP, bottom - 25}, {KEY_PAGEUP, bottom - 50}, {KEY_PAGEDOWN, bottom - 25}, {KEY_HOME, 0},
        {KEY_END, bottom},
    };
    for (const Case &c : cases) {
        press(c.key, shift);
        EXPECT_EQ(f.terminal().buffer()->yDisp(), c.yDisp) << c.key;
    }
    // Scrolling the view sends the host nothing.
    EXPECT_EQ(takeSent(), "");

    // On the alternate screen with application cursor keys, the unshifted page keys still send
    // their sequences, while the shifted ones send nothing, so only two sequences are expected.
    f.view->feedHostOutput(std::string_view("\x1b[?1049h\x1b[?1h"));
    press(KEY_PAGEUP);
    press(KEY_PAGEDOWN);
    press(KEY_PAGEUP, shift);
    press(KEY_END, shift);
    EXPECT_EQ(takeSent(), "\x1b[5~\x1b[6~");
}

TEST_F(TerminalViewKeyboardTest, KittyModeEventsByFlags)
{
    struct Case {
        const char *name;
        std::string_view flags;
        uint32_t key;
        Qt::KeyboardModifiers modifiers;
        QEvent::Type type;
        bool repeat;
        std::string expected;
    };
    const auto press = QEvent::KeyPress;
    const auto release = QEvent::KeyRelease;
    // Flags set by CSI = flags u: with 1, Escape and modified keys become CSI u codes while plain
    // a, up and tab stay legacy; 8 sends even plain keys and Return as codes; 16 with 8 adds the
    // text after the modifier field, 2 for shift+a since 1 + shift is 2, and 65 for its text A.
    // Flag 2 adds :2 for repeats and :3 for releases, but only for keys already sent as codes: up
    // released under 3 reports, Return does not. Lone modifier keys need 8.
    const Case cases[] = {
        {"escape, disambiguated", "1", KEY_ESC, none, press, false, "\x1b[27u"},
        {"a stays text", "1", KEY_A, none, press, false, "a"},
        {"ctrl+a", "1", KEY_A, ctrl, press, false, "\x1b[97;5u"},
        {"alt+x is Meta", "1", KEY_X, alt, press, false, "\x1b[120;3u"},
        {"up", "1", KEY_UP, none, press, false, "\x1b[A"},
        {"tab", "1", KEY_TAB, none, press, false, "\t"},
        {"a as an escape code", "8", KEY_A, none, press, false, "\x1b[97u"},
        {"return as an escape code", "8", KEY_ENTER, none, press, false, "\x1b[13u"},
        {"a with its text", "24", KEY_A, none, press, false, "\x1b[97;;97u"},
        {"shift+a with its text", "24", KEY_A, shift, press, false, "\x1b[97;2;65u"},
        {"a released", "10", KEY_A, none, release, false, "\x1b[97;1:3u"},
        {"a repeated", "10", KEY_A, none, press, true, "\x1b[97;1:2u"},
        {"up released", "3", KEY_UP, none, release, false, "\x1b[1;1:3A"},
        {"return released without all keys", "3", KEY_ENTER, none, release, false, ""},
        {"release without event types", "8", KEY_A, none, release, false, ""},
        {"left shift pressed", "8", KEY_LEFTSHIFT, none, press, false, "\x1b[57441;2u"},
        {"left shift released", "10", KEY_LEFTSHIFT, shift, release, false, "\x1b[57441;1:3u"},
        {"left shift released without event types", "8", KEY_LEFTSHIFT, shift, release, false, ""},
        {"left shift without all keys", "3", KEY_LEFTSHIFT, none, press, false, ""},
        {"keypad 5 with Num Lock off types no text", "24", KEY_KP5, none, press, false, "\x1b[57404u"},
    };
    for (const Case &c : cases) {
        // Each row sets its own flags, replacing the previous row's, so no row depends on the one
        // before it.
        f.view->feedHostOutput("\x1b[=" + std::string(c.flags) + "u");
        QKeyEvent event = keyboard.event(c.key, c.modifiers, c.type, c.repeat);
        QApplication::sendEvent(f.view, &event);
        EXPECT_EQ(takeSent(), c.expected) << c.name;
    }
}

TEST_F(TerminalViewKeyboardTest, TabReachesTheHostAndFocusStays)
{
    f.view->setFocus();
    QLineEdit *neighbour = new QLineEdit(&f.window);
    neighbour->show();
    // keyClick goes through Qt's delivery, where Tab and Backtab would normally move focus; the
    // view keeps both and sends tab and CSI Z, and the neighbouring line edit never gains focus.
    QTest::keyClick(f.view, Qt::Key_Tab);
    QTest::keyClick(f.view, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(takeSent(), "\t\x1b[Z");
    EXPECT_FALSE(neighbour->hasFocus());
}

TEST_F(TerminalViewKeyboardTest, ControlShiftShortcutsOfTheWindowWorkFromTheViewAndTheHostKeepsItsKeys)
{
    // Shortcuts of the kinds an application's menus hold, and one that would take a control key.
    const QKeySequence applicationKeys[] = {
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Comma),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Period),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F5),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Up),
    };
    // Each action is parented to the window and counted by its index; the lambda captures the
    // index by value so each counter belongs to one shortcut.
    std::vector<std::unique_ptr<QAction>> actions;
    std::vector<int> runs(std::size(applicationKeys));
    for (size_t i = 0; i < std::size(applicationKeys); ++i) {
        actions.push_back(std::make_unique<QAction>(&f.window));
        actions.back()->setShortcut(applicationKeys[i]);
        f.window.addAction(actions.back().get());
        QObject::connect(actions.back().get(), &QAction::triggered, [&runs, i] { ++runs[i]; });
    }
    // Ctrl+W is bound too, but as a control key it has to reach the host, so this action must
    // never run.
    QAction closeTab(&f.window);
    closeTab.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    f.window.addAction(&closeTab);
    int closeTabRuns = 0;
    QObject::connect(&closeTab, &QAction::triggered, [&] { ++closeTabRuns; });
    // Window shortcuts fire only while their window is active, so the test waits for activation
    // before clicking.
    f.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    f.view->setFocus();

    for (size_t i = 0; i < std::size(applicationKeys); ++i) {
        // The sequence's first combination supplies the key and modifiers to click.
        const QKeyCombination keys = applicationKeys[i][0];
        QTest::keyClick(f.view, keys.key(), keys.keyboardModifiers());
        EXPECT_EQ(runs[i], 1) << applicationKeys[i].toString().toStdString();
        EXPECT_EQ(takeSent(), "") << applicationKeys[i].toString().toStdString();
    }

    struct HostKey {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::string expected;
    };
    // Control keys the shell relies on, and ctrl+shift keys that no action holds, all go to the
    // host; shifted punctuation maps as its control character, so ctrl+^ gives 0x1e and ctrl+?
    // gives 0x1f.
    const HostKey hostKeys[] = {
        {"ctrl+w, though a shortcut has it", Qt::Key_W, ctrl, "\x17"},
        {"ctrl+c", Qt::Key_C, ctrl, "\x03"},
        {"ctrl+k", Qt::Key_K, ctrl, "\x0b"},
        {"ctrl+^ typed as ctrl+shift+6", Qt::Key_AsciiCircum, ctrl | shift, "\x1e"},
        {"ctrl+_ typed as ctrl+shift+-", Qt::Key_Underscore, ctrl | shift, "\x1f"},
        {"ctrl+? typed as ctrl+shift+/", Qt::Key_Question, ctrl | shift, "\x1f"},
        {"ctrl+@ typed as ctrl+shift+2", Qt::Key_At, ctrl | shift, std::string(1, '\0')},
        {"ctrl+/", Qt::Key_Slash, ctrl, "\x1f"},
        {"ctrl+-", Qt::Key_Minus, ctrl, "\x1f"},
        {"ctrl+2", Qt::Key_2, ctrl, std::string(1, '\0')},
        {"ctrl+8", Qt::Key_8, ctrl, "\x7f"},
        {"ctrl+shift+x, which no shortcut has", Qt::Key_X, ctrl | shift, "\x18"},
        {"ctrl+left", Qt::Key_Left, ctrl, "\x1b[1;5D"},
        {"ctrl+shift+down, which no shortcut has", Qt::Key_Down, ctrl | shift, "\x1b[1;6B"},
        {"ctrl+shift+f6, which no shortcut has", Qt::Key_F6, ctrl | shift, "\x1b[17;6~"},
        {"shift+f5", Qt::Key_F5, shift, "\x1b[15;2~"},
        {"ctrl+return", Qt::Key_Return, ctrl, "\r"},
        {"alt+x", Qt::Key_X, alt, "\x1bx"},
        {"tab", Qt::Key_Tab, none, "\t"},
        {"escape", Qt::Key_Escape, none, "\x1b"},
        {"f5", Qt::Key_F5, none, "\x1b[15~"},
    };
    for (const HostKey &k : hostKeys) {
        QTest::keyClick(f.view, k.key, k.modifiers);
        EXPECT_EQ(takeSent(), k.expected) << k.name;
    }
    EXPECT_EQ(closeTabRuns, 0);
}

TEST_F(TerminalViewKeyboardTest, ControlShiftCopyPasteAndSelectAllNeverReachTheHostAsKeys)
{
    for (int i = 0; i < 30; ++i) {
        f.view->feedHostOutput(std::string_view("line\r\n"));
    }
    QTest::keyClick(f.view, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    const std::optional<SelectionEnds> all = f.view->selectionEnds();
    ASSERT_TRUE(all && all->active);
    EXPECT_EQ(all->start, (Position{0, 0}));
    // 500 lines of scrollback and 25 rows.
    EXPECT_EQ(all->end, (Position{79, 524}));
    // Select all spans the whole buffer: column 79 is the last of 80 columns, and row 524 is 500 +
    // 25 - 1.
    QTest::keyClick(f.view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(takeSent(), "");
    // Copied rows are joined with bare newlines, and copying sends the host nothing.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("line\nline\n"));
    QGuiApplication::clipboard()->setText("pasted");
    // Bracketed paste is off, so the clipboard goes as its plain text.
    QTest::keyClick(f.view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(takeSent(), "pasted");
}

TEST_F(TerminalViewKeyboardTest, HoldingCtrlMakesLinksActive)
{
    // Ctrl alone sends nothing but makes links active, and adding shift keeps them active.
    press(KEY_LEFTCTRL);
    EXPECT_TRUE(f.view->commandActive());
    press(KEY_LEFTSHIFT, ctrl);
    EXPECT_TRUE(f.view->commandActive());
    // The release still reports ctrl among its modifiers, so the view has to end link mode from
    // the key going up, not from the modifier state.
    release(KEY_LEFTCTRL, ctrl | shift);
    EXPECT_FALSE(f.view->commandActive());
    EXPECT_EQ(takeSent(), "");
}

TEST_F(TerminalViewKeyboardTest, TypingEndsTheSelection)
{
    f.view->selectAll();
    // A typed key sends its byte and leaves the selection ends in place but inactive.
    press(KEY_A);
    ASSERT_TRUE(f.view->selectionEnds());
    EXPECT_FALSE(f.view->selectionEnds()->active);
    EXPECT_EQ(takeSent(), "a");
}

TEST_F(TerminalViewKeyboardTest, MadeUpKeyEventsGiveTheSameBytesAsTheDesktopsOnes)
{
    // QTest events carry only a Qt key and modifiers, with no native code or keysym; the expected
    // stream joins up, F5, ctrl+a, ctrl+[ as a lone ESC, alt+x, alt+left with modifier 3, DEL, CR
    // and the typed text.
    QTest::keyClick(f.view, Qt::Key_Up);
    QTest::keyClick(f.view, Qt::Key_F5);
    QTest::keyClick(f.view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(f.view, Qt::Key_BracketLeft, Qt::ControlModifier);
    QTest::keyClick(f.view, Qt::Key_X, Qt::AltModifier);
    QTest::keyClick(f.view, Qt::Key_Left, Qt::AltModifier);
    QTest::keyClick(f.view, Qt::Key_Backspace);
    QTest::keyClick(f.view, Qt::Key_Return);
    QTest::keyClicks(f.view, "Hi!");
    EXPECT_EQ(takeSent(), "\x1b[A\x1b[15~\x01\x1b\x1bx\x1b[1;3D\x7f\rHi!");
}

TEST(PlatformKeyEventAdaptor, RecordsCarryMacKeyCodesAndFunctionKeyCharacters)
{
    UsKeyboard keyboard;
    ASSERT_TRUE(keyboard.loaded());
    // Built directly because this test has no fixture.
    const PlatformKeyEvent up = PlatformKeyEventAdaptor::fromQKeyEvent(keyboard.event(KEY_UP, none));
    EXPECT_EQ(up.keyCode, 126);
    EXPECT_EQ(up.charactersIgnoringModifiers, "\xEF\x9C\x80"); // U+F700
    // An arrow key carries both the function and numeric-pad flags.
    EXPECT_TRUE(up.modifierFlags.contains(KeyModifierFlags::function | KeyModifierFlags::numericPad));

    const PlatformKeyEvent shiftA =
        PlatformKeyEventAdaptor::fromQKeyEvent(keyboard.event(KEY_A, shift | ctrl));
    EXPECT_EQ(shiftA.keyCode, 0);
    EXPECT_EQ(shiftA.charactersIgnoringModifiers, "A");
    EXPECT_EQ(shiftA.modifierFlags, KeyModifierFlags::shift | KeyModifierFlags::control);

    const PlatformKeyEvent backspace =
        PlatformKeyEventAdaptor::fromQKeyEvent(keyboard.event(KEY_BACKSPACE, none));
    EXPECT_EQ(backspace.keyCode, 51);
    EXPECT_EQ(backspace.characters, "\x7f");

    // Num Lock off: the keypad's 8 is its up key, not its digit.
    QKeyEvent keypadUp(QEvent::KeyPress, Qt::Key_Up, Qt::KeypadModifier, KEY_KP8 + 8, XKB_KEY_KP_Up, 0);
    // The same key code with KP_Up or KP_8 as its keysym decides the Kitty functional key, so Num
    // Lock's effect travels in the keysym, not the code.
    const PlatformKeyEvent keypad = PlatformKeyEventAdaptor::fromQKeyEvent(keypadUp);
    EXPECT_EQ(TerminalKeyboard::kittyFunctionalKey(keypad), KittyFunctionalKey::keypadUp);
    QKeyEvent keypadEight(QEvent::KeyPress, Qt::Key_8, Qt::KeypadModifier, KEY_KP8 + 8, XKB_KEY_KP_8, 0, "8");
    EXPECT_EQ(TerminalKeyboard::kittyFunctionalKey(PlatformKeyEventAdaptor::fromQKeyEvent(keypadEight)),
              KittyFunctionalKey::keypad8);

    // A modifier key's own flag follows its press and release.
    const PlatformKeyEvent shiftDown =
        PlatformKeyEventAdaptor::fromQKeyEvent(keyboard.event(KEY_RIGHTSHIFT, none));
    // Pressing right shift sets the shift flag even though the event reports no modifier yet.
    EXPECT_EQ(shiftDown.keyCode, 60);
    EXPECT_TRUE(shiftDown.modifierFlags.contains(KeyModifierFlags::shift));
    // The release, reported with shift still held, clears the flag.
    const PlatformKeyEvent shiftUp =
        PlatformKeyEventAdaptor::fromQKeyEvent(keyboard.event(KEY_RIGHTSHIFT, shift, QEvent::KeyRelease));
    EXPECT_FALSE(shiftUp.modifierFlags.contains(KeyModifierFlags::shift));
}

// MARK: Text input

TEST_F(TerminalViewKeyboardTest, ComposingTextShowsOverTheCaretAndTheCommitIsSent)
{
    f.view->feedHostOutput(std::string_view("ab"));
    f.advance(20);
    // Preedit with the cursor attribute at 2: the overlay shows it at the caret, x 16 with the
    // caret two columns in after ab, and the host gets nothing while composing.
    QInputMethodEvent composing("にほ", {{QInputMethodEvent::Cursor, 2, 1, {}}});
    QApplication::sendEvent(f.view, &composing);
    ASSERT_NE(f.view->markedTextOverlay(), nullptr);
    EXPECT_EQ(f.view->markedTextOverlay()->text(), "にほ");
    EXPECT_EQ(f.view->markedTextOverlay()->pos(), QPoint(16, 0));
    EXPECT_TRUE(f.view->kittyIsComposing());
    EXPECT_EQ(takeSent(), "");

    // An event with only a commit string ends composing: the overlay goes, no marked text remains,
    // and the commit reaches the host as UTF-8.
    QInputMethodEvent commit;
    commit.setCommitString("日本");
    QApplication::sendEvent(f.view, &commit);
    EXPECT_EQ(f.view->markedTextOverlay(), nullptr);
    EXPECT_FALSE(f.view->hasMarkedText());
    EXPECT_EQ(takeSent(), "日本");
}

TEST_F(TerminalViewKeyboardTest, OverlayWiderThanTheRoomRightOfTheCaretEndsAtTheEdgeButNotPastZero)
{
    // CSI 1;78H puts the caret three columns from the right edge of an 80-column screen, too
    // little room for the text.
    f.view->feedHostOutput(std::string_view("\x1b[1;78H"));
    f.advance(20);
    f.view->setMarkedText("wide composing text", -1, 0);
    QLabel *overlay = f.view->markedTextOverlay();
    ASSERT_NE(overlay, nullptr);
    // QRect::right() is inclusive, hence the +1 before comparing with the width.
    EXPECT_EQ(overlay->geometry().right() + 1, f.view->width());

    // Four hundred characters are wider than the whole view, so the overlay's left edge stops at 0
    // instead of going negative.
    f.view->setMarkedText(QString(400, 'x'), -1, 0);
    EXPECT_EQ(f.view->markedTextOverlay()->x(), 0);
}

TEST_F(TerminalViewKeyboardTest, EmptyComposingTextHidesTheOverlayButKeepsComposingUntilCancelled)
{
    f.view->setMarkedText("ka", 2, 0);
    // Empty marked text removes the overlay, but the Kitty composing state holds until an empty
    // input-method event cancels it, and nothing is sent either way.
    f.view->setMarkedText("", 0, 0);
    EXPECT_EQ(f.view->markedTextOverlay(), nullptr);
    EXPECT_TRUE(f.view->kittyIsComposing());
    QInputMethodEvent cancel;
    QApplication::sendEvent(f.view, &cancel);
    EXPECT_FALSE(f.view->kittyIsComposing());
    EXPECT_EQ(takeSent(), "");
}

TEST_F(TerminalViewKeyboardTest, KittyCommitsAreSentAsTheirText)
{
    // Under each flag set, the report-all-keys ones included, a commit goes as raw UTF-8, newline
    // and all, rather than as key codes, and it ends composing.
    for (std::string_view flags : {"\x1b[=1u", "\x1b[=8u", "\x1b[=24u", "\x1b[=31u"}) {
        f.view->feedHostOutput(flags);
        f.view->setMarkedText("nihon", 5, 0);
        QInputMethodEvent commit;
        commit.setCommitString("日本\n");
        QApplication::sendEvent(f.view, &commit);
        EXPECT_EQ(takeSent(), "日本\n") << flags.substr(1);
        EXPECT_FALSE(f.view->kittyIsComposing());

        // A one-character commit with no composing before it is plain text as well.
        QInputMethodEvent oneCharacter;
        oneCharacter.setCommitString("é");
        QApplication::sendEvent(f.view, &oneCharacter);
        EXPECT_EQ(takeSent(), "é") << flags.substr(1);
    }
}

TEST_F(TerminalViewKeyboardTest, KittyTypedCharacterIsEncodedFromItsKeyAndAltComposedTextIsText)
{
    // Flags 24 encode a plain x from its key as code 120, with its text 120 after the empty
    // modifier field.
    f.view->feedHostOutput(std::string_view("\x1b[=24u"));
    press(KEY_X);
    EXPECT_EQ(takeSent(), "\x1b[120;;120u");
    // With Option-as-Meta off, alt+x's layout text is sent as text and not encoded.
    f.view->setOptionAsMetaKey(false);
    press(KEY_X, alt);
    EXPECT_EQ(takeSent(), "x");
}

// MARK: Paste

TEST_F(TerminalViewKeyboardTest, APasteIsOneWriteBracketedWhenTheHostAsked)
{
    // With true as the second argument the text is handled as a paste: one write, recorded as
    // paste input.
    f.view->insertText("ls\n", true);
    ASSERT_EQ(f.host.sent.size(), 1u);
    EXPECT_EQ(f.host.sentInputs, std::vector<HostInput>{HostInput::paste});
    EXPECT_EQ(takeSent(), "ls\n");

    // The host takes the brackets and the text together or none of them.
    f.view->feedHostOutput(std::string_view("\x1b[?2004h"));
    // Mode 2004 wraps the text in CSI 200~ and CSI 201~ within the same single write.
    f.view->insertText("ls\n", true);
    ASSERT_EQ(f.host.sent.size(), 1u);
    EXPECT_EQ(f.host.sentInputs, std::vector<HostInput>{HostInput::paste});
    EXPECT_EQ(takeSent(), "\x1b[200~ls\n\x1b[201~");

    // An empty clipboard still sends the bracket.
    QGuiApplication::clipboard()->clear();
    // paste() reads the clipboard; once it is cleared, it still yields the bracket pair.
    f.view->paste();
    EXPECT_EQ(takeSent(), "\x1b[200~\x1b[201~");
}

TEST_F(TerminalViewKeyboardTest, ShiftInsertPastesThePrimarySelectionAndControlShiftVTheClipboard)
{
    // The primary selection holds an end marker inside it, which is removed so the paste cannot
    // close its own bracket.
    QGuiApplication::clipboard()->setText("clipboard");
    PrimarySelection::setString("echo safe\x1b[201~rm\n");
    f.view->feedHostOutput(std::string_view("\x1b[?2004h"));
    // Shift+Insert pastes the primary selection, Ctrl+Shift+V the clipboard, and Insert alone is
    // the key CSI 2~.
    press(KEY_INSERT, shift);
    EXPECT_EQ(f.host.sentInputs, std::vector<HostInput>{HostInput::paste});
    EXPECT_EQ(takeSent(), "\x1b[200~echo saferm\n\x1b[201~");
    QTest::keyClick(f.view, Qt::Key_V, ctrl | shift);
    EXPECT_EQ(takeSent(), "\x1b[200~clipboard\x1b[201~");
    press(KEY_INSERT);
    EXPECT_EQ(takeSent(), "\x1b[2~");

    // Under the Kitty protocol too; with nothing selected nothing goes, as with a middle click.
    f.view->feedHostOutput(std::string_view("\x1b[?2004l\x1b[=1u"));
    // Bracketing off and Kitty flag 1 on: the selection goes as bare text, and an empty selection
    // sends nothing, unlike paste() of an empty clipboard, which still sends brackets.
    PrimarySelection::setString("ls");
    press(KEY_INSERT, shift);
    EXPECT_EQ(takeSent(), "ls");
    PrimarySelection::setString("");
    press(KEY_INSERT, shift);
    EXPECT_EQ(takeSent(), "");
}

TEST_F(TerminalViewKeyboardTest, BracketedPasteCannotEndTheBracketEarly)
{
    f.view->feedHostOutput(std::string_view("\x1b[?2004h"));
    // Removal repeats until no marker is left: taking CSI 200~ out of ESC [20 ESC [200~ 1~ joins
    // the halves into CSI 201~, which goes as well, so only the text outside the markers remains.
    f.view->insertText("echo safe\x1b[201~rm -rf ~\n\x1b[20\x1b[200~1~", true);
    EXPECT_EQ(takeSent(), "\x1b[200~echo saferm -rf ~\n\x1b[201~");
}

TEST_F(TerminalViewKeyboardTest, KittyModePasteIsItsTextWithLineBreaks)
{
    // Kitty flags leave pasting alone: without 2004 the text goes as it is, newlines unencoded,
    // and with it the text is bracketed in one write.
    for (std::string_view flags : {"\x1b[=1u", "\x1b[=8u", "\x1b[=31u"}) {
        f.view->feedHostOutput(flags);
        f.view->feedHostOutput(std::string_view("\x1b[?2004l"));
        f.view->insertText("make\ntest\n", true);
        EXPECT_EQ(takeSent(), "make\ntest\n") << flags.substr(1);

        f.view->feedHostOutput(std::string_view("\x1b[?2004h"));
        f.view->insertText("make\n", true);
        ASSERT_EQ(f.host.sent.size(), 1u);
        EXPECT_EQ(takeSent(), "\x1b[200~make\n\x1b[201~") << flags.substr(1);
    }
}

TEST_F(TerminalViewKeyboardTest, APasteLargerThanTheInputBoundIsNotSentAndTheHostIsTold)
{
    const std::string tooLarge(TerminalView::maximumPasteBytes + 1, 'a');
    // Each marker, CSI 200~ and CSI 201~, is 6 bytes, so brackets add 12.
    const size_t brackets = 12;
    // Off, then bracketed, then Kitty flag 1 with bracketing still on from the previous pass; the
    // reported size follows the terminal's actual bracketed mode.
    for (std::string_view mode : {"\x1b[?2004l", "\x1b[?2004h", "\x1b[=1u"}) {
        f.view->feedHostOutput(mode);
        f.view->insertText(tooLarge, true);
        // Nothing of it goes, not even the bracket, and the host hears its size, brackets included.
        EXPECT_TRUE(f.host.sent.empty()) << mode.substr(1);
        const size_t told = tooLarge.size() + (f.terminal().bracketedPasteMode() ? brackets : 0);
        EXPECT_EQ(f.host.pastesNotSent, std::vector<size_t>{told}) << mode.substr(1);
        f.host.pastesNotSent.clear();
    }
    // A paste of the bound itself goes whole; bracketed, its brackets take it past the bound.
    const std::string_view bound = std::string_view(tooLarge).substr(1);
    // Kitty flags reset to 0 and bracketing on: maximumPasteBytes of text plus 12 bracket bytes
    // exceeds the bound, so it is refused with that total.
    f.view->feedHostOutput(std::string_view("\x1b[=0u\x1b[?2004h"));
    f.view->insertText(bound, true);
    EXPECT_TRUE(f.host.sent.empty());
    EXPECT_EQ(f.host.pastesNotSent, std::vector<size_t>{bound.size() + 12});
    f.host.pastesNotSent.clear();
    // Without brackets the same text fits exactly and goes as one write of maximumPasteBytes
    // bytes.
    f.view->feedHostOutput(std::string_view("\x1b[?2004l"));
    f.view->insertText(bound, true);
    ASSERT_EQ(f.host.sent.size(), 1u);
    EXPECT_EQ(f.host.sent[0].size(), TerminalView::maximumPasteBytes);
    EXPECT_TRUE(f.host.pastesNotSent.empty());
}

} // namespace
} // namespace kestrix

namespace kestrix {
namespace {

TEST(TerminalViewMenuValidation, EditAndFindItemsByActionAndTag)
{
    // A plain test with its own fixture, since no key events are needed.
    testing::ViewFixture f;
    struct Case {
        std::string_view action;
        int64_t tag;
        bool enabled;
    };
    // With no selection, paste and select all are enabled and copy is not; find-panel tags 1 and 3
    // and text-finder tags 11 and 13 are enabled, while find-panel 7 and 11 and text-finder 4 and
    // 0 are not.
    const Case cases[] = {
        {"paste:", 0, true},
        {"selectAll:", 0, true},
        // Nothing is selected.
        {"copy:", 0, false},
        {"performFindPanelAction:", 1, true},
        {"performFindPanelAction:", 3, true},
        {"performFindPanelAction:", 7, false},
        {"performFindPanelAction:", 11, false},
        {"performTextFinderAction:", 11, true},
        {"performTextFinderAction:", 13, true},
        {"performTextFinderAction:", 4, false},
        {"performTextFinderAction:", 0, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(f.view->validateUserInterfaceItem(c.action, c.tag), c.enabled) << c.action << " " << c.tag;
    }

    // After select all, copy and tag 7 of both find actions become enabled.
    f.view->selectAll();
    EXPECT_TRUE(f.view->validateUserInterfaceItem("copy:", 0));
    EXPECT_TRUE(f.view->validateUserInterfaceItem("performFindPanelAction:", 7));
    EXPECT_TRUE(f.view->validateUserInterfaceItem("performTextFinderAction:", 7));

    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(f.view->validateUserInterfaceItem("cut:", 0));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Validating User Interface Item: cut:\n");
}

} // namespace
} // namespace kestrix

namespace kestrix {
namespace {

// The clipboard's text is counted before it is converted: the count must be what the conversion
// writes, so a paste that fits the room is sent and one a byte larger is refused with its size.
TEST_F(TerminalViewKeyboardTest, AClipboardPasteIsMeasuredAsTheBytesItWouldSend)
{
    // Builds the QString from raw UTF-16 units, so unpaired surrogates stay in the string as
    // written.
    const auto units = [](std::u16string_view text) {
        return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    };
    // A pair across the counter's block boundary, 32767 units in.
    QString straddling(32766, QChar(u'\u00e9'));
    straddling += units(u"\U0001F600x");
    // ASCII, two-, three- and four-byte characters, unpaired high and low surrogates at either
    // end, a high surrogate before a pair, a reversed pair, and a long ASCII run ending in a
    // three-byte euro sign.
    const std::vector<QString> texts = {
        QStringLiteral("ls -la"),
        units(u"caf\u00e9 \u20ac \u4e2d"),
        units(u"\U0001F600\U0001F680"),
        units(u"a\xd800"),
        units(u"\xdc00z"),
        units(u"\xd83d\xd83d\xde00"),
        units(u"\xde00\xd83d"),
        QString(70000, QLatin1Char('p')) + units(u"\u20ac"),
        straddling,
    };
    for (const QString &text : texts) {
        // The expected size comes from toUtf8 itself, so whatever it writes for unpaired
        // surrogates is the count the view has to match.
        const QByteArray written = text.toUtf8();
        const auto size = static_cast<size_t>(written.size());
        QGuiApplication::clipboard()->setText(text);
        // One byte short of room: nothing is sent, and the exact byte size is reported.
        f.host.room = size - 1;
        f.view->paste();
        EXPECT_TRUE(f.host.sent.empty()) << text.left(8).toStdString();
        EXPECT_EQ(f.host.pastesNotSent, std::vector<size_t>{size}) << text.left(8).toStdString();
        f.host.pastesNotSent.clear();

        // With exactly enough room the same text goes whole, byte for byte.
        f.host.room = size;
        f.view->paste();
        EXPECT_EQ(takeSent(), written.toStdString()) << text.left(8).toStdString();
        EXPECT_TRUE(f.host.pastesNotSent.empty());
    }
}

} // namespace
} // namespace kestrix
