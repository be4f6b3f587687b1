// Select Graphic Rendition: the attribute of the text printed next.
//
// Extended colours (38 foreground, 48 background, 58 underline) come in two spellings: with
// semicolons, where the colour's parts are ordinary parameters (38;5;n and 38;2;r;g;b), and with
// colons, where they form one group that may also carry a colour-space identifier (38:5:n,
// 38:2:r:g:b and 38:2:space:r:g:b). The parser's list of separators tells them apart.
//
// A colon group belongs to the parameter it follows: 4:3 is a curly underline, and what a parameter
// does not take of its group (the 1 of 7:1, the 31 of 4:3:31) is dropped, never read as a parameter
// of its own. A colour cut short (38;2;1;2) is dropped with all that is left of the sequence: its
// parts are not parameters either.

#include "Kestrix/core/Terminal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <optional>
#include <type_traits>

namespace kestrix {

namespace {

// Host input printed by a single sequence is bounded: a long list of unknown parameters would
// otherwise print the whole list once for each of them.
constexpr int maximumUnknownReportsPerSequence = 8;

constexpr uint8_t channel(int64_t value)
{
    return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
}

// A palette colour: an index past the palette takes its last entry, as a component past 255 does.
constexpr Attribute::Color paletteColor(int64_t index)
{
    return Attribute::Color::ansi256(channel(index));
}

// The parameters of one SGR sequence and the separator after each.
class SgrParameters {
public:
    SgrParameters(ParameterSpan pars, ByteSpan separators)
        : pars_(pars)
        , separators_(separators.first(std::min(separators.size(), pars.empty() ? 0 : pars.size() - 1)))
    {
    }

    size_t size() const { return pars_.size(); }
    int64_t operator[](size_t i) const { return pars_[i]; }
    bool has(size_t i) const { return i < pars_.size(); }
    // Whether parameter i is followed by a colon, that is, by one of its sub-parameters.
    bool colonAfter(size_t i) const { return i < separators_.size() && separators_[i] == ':'; }

    // The length of the colon-joined group that starts at parameter i.
    size_t groupLength(size_t i) const
    {
        size_t length = 1;
        while (colonAfter(i + length - 1) && has(i + length)) {
            ++length;
        }
        return length;
    }

private:
    ParameterSpan pars_;
    ByteSpan separators_;
};

// The colour of 38, 48 or 58 at parameter i into `color` (left empty when malformed), and where the
// walk goes on. The colour is handed back through a reference: a returned colour-and-index pair lands
// on the stack and is read back whole before its stores have drained.
size_t readExtendedColor(const SgrParameters &p, size_t i, Attribute::OptionalColor &color)
{
    const size_t mode = i + 1;
    color = std::nullopt;
    if (!p.has(mode)) {
        return p.size();
    }
    if (p.colonAfter(i)) {
        const size_t group = p.groupLength(mode);
        if (p[mode] == 5 && group >= 2) {
            color = paletteColor(p[mode + 1]);
        } else if (p[mode] == 2 && group >= 5) {
            // The colour-space identifier is skipped.
            color =
                Attribute::Color::trueColor(channel(p[mode + 2]), channel(p[mode + 3]), channel(p[mode + 4]));
        } else if (p[mode] == 2 && group == 4) {
            color =
                Attribute::Color::trueColor(channel(p[mode + 1]), channel(p[mode + 2]), channel(p[mode + 3]));
        }
        return mode + group;
    }
    // With semicolons the colour's last part; an unknown mode is taken alone.
    size_t last = mode;
    if (p[mode] == 5 || p[mode] == 2) {
        last = mode + (p[mode] == 5 ? 1 : 3);
        if (!p.has(last)) {
            // Cut short: the rest of the sequence is the colour's, and there is no colour.
            return p.size();
        }
        color = p[mode] == 5 ? paletteColor(p[last])
                             : Attribute::Color::trueColor(channel(p[mode + 1]), channel(p[mode + 2]),
                                                           channel(p[mode + 3]));
    }
    return last + p.groupLength(last);
}

// 4 with a sub-parameter: 0 removes the underline, 1 to 5 choose its style, anything above is single.
constexpr void applyUnderlineStyle(Attribute &attr, int64_t style)
{
    attr.style.update(CharacterStyle::underline, style != 0);
    attr.underlineStyle = style == 0  ? UnderlineStyle::none
                          : style > 5 ? UnderlineStyle::single
                                      : static_cast<UnderlineStyle>(style);
}

// What a parameter that changes one thing by itself does to the attribute.
enum class SimpleChange : uint8_t {
    none,
    reset,
    foreground,
    background,
    setStyle,
    clearStyle,
    doubleUnderline,
    noUnderline,
    defaultUnderlineColor,
};

struct SimpleParameter {
    SimpleChange change = SimpleChange::none;
    // The flags of a style change, the colour of a colour change.
    CharacterStyle style = CharacterStyle::none;
    Attribute::Color color = Attribute::Color::defaultColor();
};

constexpr SimpleParameter colorChange(SimpleChange change, Attribute::Color color)
{
    return {change, CharacterStyle(), color};
}

constexpr SimpleParameter styleChange(SimpleChange change, CharacterStyle flags)
{
    return {change, flags, Attribute::Color()};
}

// The simple parameters by value; the others (4 and the extended colours among them) are `none`.
constexpr std::array<SimpleParameter, 108> simpleParameters = [] {
    using enum SimpleChange;
    using Color = Attribute::Color;
    std::array<SimpleParameter, 108> table{};
    table[0] = {reset};
    for (uint8_t index = 0; index < 8; ++index) {
        table[30 + index] = colorChange(foreground, Color::ansi256(index));
        table[40 + index] = colorChange(background, Color::ansi256(index));
        table[90 + index] = colorChange(foreground, Color::ansi256(static_cast<uint8_t>(index + 8)));
        table[100 + index] = colorChange(background, Color::ansi256(static_cast<uint8_t>(index + 8)));
    }
    table[39] = colorChange(foreground, Color::defaultColor());
    table[49] = colorChange(background, Color::defaultColor());
    table[1] = styleChange(setStyle, CharacterStyle::bold);
    table[2] = styleChange(setStyle, CharacterStyle::dim);
    table[3] = styleChange(setStyle, CharacterStyle::italic);
    table[5] = styleChange(setStyle, CharacterStyle::blink);
    table[7] = styleChange(setStyle, CharacterStyle::inverse);
    table[8] = styleChange(setStyle, CharacterStyle::invisible);
    table[9] = styleChange(setStyle, CharacterStyle::crossedOut);
    table[21] = {doubleUnderline};
    table[22] = styleChange(clearStyle, CharacterStyle::bold | CharacterStyle::dim);
    table[23] = styleChange(clearStyle, CharacterStyle::italic);
    table[24] = {noUnderline};
    table[25] = styleChange(clearStyle, CharacterStyle::blink);
    table[27] = styleChange(clearStyle, CharacterStyle::inverse);
    table[28] = styleChange(clearStyle, CharacterStyle::invisible);
    table[29] = styleChange(clearStyle, CharacterStyle::crossedOut);
    table[59] = {defaultUnderlineColor};
    return table;
}();

// A parameter that changes one thing by itself; false for the others. Inlined into the general walk:
// a call costs as much as the change.
[[gnu::always_inline]] constexpr bool applySimpleParameter(Attribute &attr, int64_t parameter)
{
    // Unsigned, so one comparison also turns away negative values.
    if (static_cast<uint64_t>(parameter) >= simpleParameters.size()) {
        return false;
    }
    const SimpleParameter &entry = simpleParameters[static_cast<size_t>(parameter)];
    switch (entry.change) {
    case SimpleChange::none:
        return false;
    case SimpleChange::reset:
        attr = Attribute();
        break;
    case SimpleChange::foreground:
        attr.fg = entry.color;
        break;
    case SimpleChange::background:
        attr.bg = entry.color;
        break;
    case SimpleChange::setStyle:
        attr.style.insert(entry.style);
        break;
    case SimpleChange::clearStyle:
        attr.style.remove(entry.style);
        break;
    case SimpleChange::doubleUnderline:
        attr.style.insert(CharacterStyle::underline);
        attr.underlineStyle = UnderlineStyle::double_;
        break;
    case SimpleChange::noUnderline:
        applyUnderlineStyle(attr, 0);
        break;
    case SimpleChange::defaultUnderlineColor:
        attr.underlineColor.reset();
        break;
    }
    return true;
}

// Each simple parameter keeps some bits of the attribute and sets others, whatever the other bits
// hold: it is the same change as masks over the attribute's bytes, derived below from
// applySimpleParameter itself by applying it to an attribute of all zero bits and to one of all one
// bits (the sanitizer build checks every use against it). A list of them (01;34, 40;33;01, what ls
// and most prompts send) is then applied with two operations per parameter, on the attribute held
// in two words, instead of a switch over fields of a byte each.
using AttributeBytes = std::array<uint8_t, sizeof(Attribute)>;

// The attribute's bytes as two words, the second overlapping the first so that both are whole loads:
// bytes 0 to 7, and the last eight bytes.
struct AttributeWords {
    static constexpr size_t highOffset = sizeof(Attribute) - sizeof(uint64_t);
    static_assert(sizeof(Attribute) > sizeof(uint64_t) && sizeof(Attribute) <= 2 * sizeof(uint64_t));

    uint64_t low = 0;
    uint64_t high = 0;

    static constexpr AttributeWords of(const AttributeBytes &bytes)
    {
        AttributeWords words;
        for (size_t k = 0; k < sizeof(uint64_t); ++k) {
            words.low |= uint64_t{bytes[k]} << (8 * k);
            words.high |= uint64_t{bytes[highOffset + k]} << (8 * k);
        }
        return words;
    }
};
static_assert(std::endian::native == std::endian::little, "the words hold the attribute's bytes in order");

struct SimpleParameterMasks {
    // False for a parameter that is not simple: the masks are then unused.
    bool simple = false;
    AttributeWords keep;
    AttributeWords set;
};

constexpr size_t simpleParameterCount = simpleParameters.size();

constexpr std::array<SimpleParameterMasks, simpleParameterCount> simpleParameterMasks = [] {
    std::array<SimpleParameterMasks, simpleParameterCount> table{};
    for (size_t parameter = 0; parameter < simpleParameterCount; ++parameter) {
        AttributeBytes zeros{};
        AttributeBytes ones{};
        ones.fill(0xFF);
        Attribute fromZeros = std::bit_cast<Attribute>(zeros);
        Attribute fromOnes = std::bit_cast<Attribute>(ones);
        const bool simple = applySimpleParameter(fromZeros, static_cast<int64_t>(parameter));
        applySimpleParameter(fromOnes, static_cast<int64_t>(parameter));
        if (!simple) {
            continue;
        }
        const auto afterZeros = std::bit_cast<AttributeBytes>(fromZeros);
        const auto afterOnes = std::bit_cast<AttributeBytes>(fromOnes);
        AttributeBytes keep{};
        AttributeBytes set{};
        for (size_t k = 0; k < keep.size(); ++k) {
            // A bit that a change would invert is no keeping or setting: the derivation would be wrong.
            if ((afterZeros[k] & ~afterOnes[k]) != 0) {
                throw "a simple parameter is not a change of kept and set bits";
            }
            keep[k] = static_cast<uint8_t>(afterOnes[k] & ~afterZeros[k]);
            set[k] = afterZeros[k];
        }
        table[parameter] = {true, AttributeWords::of(keep), AttributeWords::of(set)};
    }
    return table;
}();

// A sequence of parameters that each change one thing by themselves, applied in order; false, with
// nothing changed, when one is anything else, which the general walk then reads. The caller has made
// sure that no parameter has sub-parameters.
[[gnu::always_inline]] inline bool applySimpleParameters(Attribute &attr, ParameterSpan pars)
{
    static_assert(std::is_trivially_copyable_v<Attribute>);
    auto *bytes = reinterpret_cast<uint8_t *>(&attr);
    AttributeWords words;
    std::memcpy(&words.low, bytes, sizeof words.low);
    std::memcpy(&words.high, bytes + AttributeWords::highOffset, sizeof words.high);
    for (const int64_t parameter : pars) {
        // Unsigned, so one comparison also turns away negative values.
        if (static_cast<uint64_t>(parameter) >= simpleParameterCount) {
            return false;
        }
        const SimpleParameterMasks &masks = simpleParameterMasks[static_cast<size_t>(parameter)];
        if (!masks.simple) {
            return false;
        }
        words.low = (words.low & masks.keep.low) | masks.set.low;
        words.high = (words.high & masks.keep.high) | masks.set.high;
    }
#ifndef NDEBUG
    Attribute expected = attr;
    for (const int64_t parameter : pars) {
        applySimpleParameter(expected, parameter);
    }
#endif
    // The bytes both words hold are the same in both, so the order of the stores does not matter.
    std::memcpy(bytes, &words.low, sizeof words.low);
    std::memcpy(bytes + AttributeWords::highOffset, &words.high, sizeof words.high);
    assert(attr == expected);
    return true;
}

// A whole sequence that only sets the foreground or background to a palette or direct colour, with
// semicolons (38;5;n, 48;2;r;g;b): what colourful output sends before most runs of text. False for
// anything else, which the general walk then reads.
[[gnu::always_inline]] inline bool applyPlainExtendedColor(Attribute &attr, ParameterSpan pars,
                                                           ByteSpan separators)
{
    const size_t count = pars.size();
    if ((count != 3 && count != 5) || (pars[0] != 38 && pars[0] != 48) || separators.size() != count - 1 ||
        separators[0] != ';' || separators[1] != ';' ||
        (count == 5 && (separators[2] != ';' || separators[3] != ';'))) {
        return false;
    }
    Attribute::Color &target = pars[0] == 38 ? attr.fg : attr.bg;
    if (count == 3 && pars[1] == 5) {
        target = paletteColor(pars[2]);
        return true;
    }
    if (count == 5 && pars[1] == 2) {
        target = Attribute::Color::trueColor(channel(pars[2]), channel(pars[3]), channel(pars[4]));
        return true;
    }
    return false;
}

// Printed whether or not the log is silenced, at the rate the terminal's limiter allows. Kept out
// of line, so the common path of cmdSGR carries no string building.
[[gnu::noinline, gnu::cold]] void reportUnknownSgr(int64_t parameter, ParameterSpan pars)
{
    std::printf("Unknown SGR attribute: %lld %s\n", static_cast<long long>(parameter),
                Terminal::describeParameters(pars).c_str());
}

// Whether a colon joins any two parameters of the sequence. A loop, not a library call: there are
// seldom more than two separators.
[[gnu::always_inline]] inline bool hasSubParameters(ByteSpan separators)
{
    for (const uint8_t separator : separators) {
        if (separator == ':') {
            return true;
        }
    }
    return false;
}

// The general walk over a sequence's parameters. Out of line, so the one-parameter path of cmdSGR
// does not pay for this one's frame. The attribute is changed in place: a copy costs more than the
// usual one or two changes.
[[gnu::noinline]] void applySgrParameters(Attribute &attr, ParameterSpan pars, ByteSpan separators,
                                          DiagnosticLimiter &diagnostics)
{
    const SgrParameters p(pars, separators);
    int unknownReports = 0;
    size_t i = 0;
    while (i < p.size()) {
        const int64_t parameter = p[i];
        if (parameter == 38 || parameter == 48 || parameter == 58) {
            Attribute::OptionalColor color;
            i = readExtendedColor(p, i, color);
            if (color && parameter == 38) {
                attr.fg = *color;
            } else if (color && parameter == 48) {
                attr.bg = *color;
            } else if (color) {
                attr.underlineColor = color;
            }
            continue;
        }
        // The parameter with its sub-parameters, of which only an underline reads one (its style).
        const size_t group = p.groupLength(i);
        if (parameter == 4) {
            applyUnderlineStyle(attr, group > 1 ? p[i + 1] : 1);
        } else if (!applySimpleParameter(attr, parameter) &&
                   unknownReports++ < maximumUnknownReportsPerSequence && diagnostics.allows()) {
            reportUnknownSgr(parameter, pars);
        }
        i += group;
    }
}

// What cmdSGR does with anything but simple parameters. Out of line, so the common path of cmdSGR
// keeps no frame of its own.
[[gnu::noinline]] void applyOtherSgr(Attribute &attr, ParameterSpan pars, ByteSpan separators,
                                     DiagnosticLimiter &diagnostics)
{
    if (applyPlainExtendedColor(attr, pars, separators)) {
        return;
    }
    applySgrParameters(attr, pars, separators, diagnostics);
}

} // namespace

void Terminal::cmdSGR(ParameterSpan pars)
{
    // A lone reset (ESC[m or ESC[0m) ends most runs of coloured text: straight to the default.
    if (pars.size() == 1 && pars[0] == 0) {
#ifndef NDEBUG
        Attribute expected = curAttr_;
        applySimpleParameter(expected, 0);
        assert(expected == Attribute());
#endif
        curAttr_ = Attribute();
        return;
    }
    // Most sequences carry one to three simple parameters (a reset, a colour, a style) and no
    // sub-parameters: no walk needed.
    if ((pars.size() == 1 || !hasSubParameters(parser_->parameterSeparators())) &&
        applySimpleParameters(curAttr_, pars)) {
        return;
    }
    applyOtherSgr(curAttr_, pars, parser_->parameterSeparators(), diagnostics_);
}

} // namespace kestrix
