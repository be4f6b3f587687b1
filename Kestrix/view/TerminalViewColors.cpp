// Fonts, cell metrics and colours of the view.

#include "Kestrix/view/ColorConversions.h"
#include "Kestrix/view/TerminalView.h"
#include "Kestrix/view/TerminalViewDelegate.h"

#include <QFontDatabase>

#include <algorithm>
#include <cmath>

namespace kestrix {

// MARK: Fonts and cell metrics

TerminalView::FontSet::FontSet(const QFont &font)
    : normal(font)
    , bold(font)
    , italic(font)
    , boldItalic(font)
{
    // Every face starts as a copy of the same font, so the four differ only in weight and slant
    // and a change of style while drawing never changes family or size.
    bold.setBold(true);
    italic.setItalic(true);
    boldItalic.setBold(true);
    boldItalic.setItalic(true);
}

// Takes the system's fixed-pitch face and sets its size in pixels rather than points.
QFont TerminalView::defaultFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    return font;
}

// Nothing here recomputes cellDimension_ or resizes the grid, and the font-change handler skips
// that work too because the faces already match.
void TerminalView::restoreDefaultFont()
{
    fontSet_ = FontSet(defaultFont());
    // The widget's font follows; the font-change notice then finds the face unchanged.
    QWidget::setFont(fontSet_.normal);
}

double TerminalView::backingScale() const
{
    // The environment's hook comes first, then the widget's device pixel ratio; a zero, negative,
    // NaN or infinite result becomes 1, so the divisions by scale in computeCellDimension and the
    // rounding in cellSizeInPixels always get a usable factor.
    const double scale = environment_.backingScale ? environment_.backingScale() : devicePixelRatioF();
    return scale > 0 && std::isfinite(scale) ? scale : 1.0;
}

QSizeF TerminalView::computeCellDimension() const
{
    // Example: ascent 10, descent 3, leading 0, spacing 1.1 gives 14.3, rounded up to 15; at scale
    // 1.5 that is 22.5 device pixels, rounded up to 23, so the height is 15.33; an advance of 7.8
    // at scale 2 becomes 16 device pixels, a width of 8.
    const FontMeasurement metrics = environment_.fontMeasurer->measure(fontSet_.normal);
    const double scale = backingScale();
    // Whole device pixels, so rows and columns land on pixel boundaries.
    const double lineHeight = std::ceil((metrics.ascent + metrics.descent + metrics.leading) * lineSpacing_);
    double height = std::ceil(lineHeight * scale) / scale;
    double width = std::ceil(metrics.advanceOfW * scale) / scale;
    // Non-finite sizes fall back to 1, and the max below also lifts zero or negative ones, so code
    // that divides the frame by the cell size never divides by zero; the height is also capped at
    // maximumCellHeight.
    if (!std::isfinite(width)) {
        width = 1;
    }
    if (!std::isfinite(height)) {
        height = 1;
    }
    return {std::max(width, 1.0), std::max(std::min(height, maximumCellHeight), 1.0)};
}

void TerminalView::resetCaches()
{
    // Filling with nullopt keeps the palette slots, which nsColor refills one index at a time on
    // demand.
    colors_.fill(std::nullopt);
    trueColors_.clear();
    attributes_.clear();
    urlAttributes_.clear();
    // Shaped text depends on the fonts and the grid; it is made again on the next draw.
    cellTextPainter_.reset();
}

void TerminalView::resetFontMetrics()
{
    // Caches go first and the cell size is recomputed before the grid, because the column and row
    // counts below divide by the new size; the grid is left alone while the widget has no area.
    // Example: width 800 with a 15-wide scroller and cells 8 wide gives 785 / 8, so 98 columns.
    resetCaches();
    cellDimension_ = computeCellDimension();
    if (width() > 0 && height() > 0) {
        // The grid gets the width beside the scroller, as on every frame change.
        const auto cols = static_cast<int64_t>(widthExcludingScroller(width()) / cellDimension_->width());
        const auto rows = static_cast<int64_t>(height() / cellDimension_->height());
        resizeAfterFontChange(cols, rows);
    }
    setNeedsDisplay(rect());
}

void TerminalView::resizeAfterFontChange(int64_t cols, int64_t rows)
{
    Terminal &t = *terminal_;
    // The terminal may clamp what it is given, so the size is compared after the resize: when it
    // comes out unchanged, there is no notice, no scroller update and no soft reset.
    const auto before = t.screenSize();
    t.resizeScreen(cols, rows);
    if (t.screenSize() == before) {
        return;
    }
    notifySizeChanged();
    updateScroller();
    // Margins and saved state fitted to the new grid.
    t.performSoftReset();
}

// Example: a cell 8 wide at scale 1.5 is 12 pixels; one 15.33 high is 23.
CellPixelSize TerminalView::cellSizeInPixels() const
{
    const double scale = backingScale();
    // std::round takes halves away from zero.
    return {static_cast<int64_t>(std::round(cellDimension_->width() * scale)),
            static_cast<int64_t>(std::round(cellDimension_->height() * scale))};
}

// The value is taken as given; a spacing of zero ends up as cells of height 1 through the floor in
// computeCellDimension.
void TerminalView::setLineSpacing(double spacing)
{
    lineSpacing_ = spacing;
    resetFontMetrics();
}

// The frame that holds the current grid exactly, plus the scroller when it shows; for example, 80
// columns of width 8 need 640 plus the scroller's width.
QRectF TerminalView::optimalFrame() const
{
    double width = cellDimension_->width() * static_cast<double>(terminal_->cols());
    if (!scroller_->isHidden()) {
        width += TerminalScroller::scrollerWidth(scroller_->scrollerStyle());
    }
    return QRectF(0, 0, width, cellDimension_->height() * static_cast<double>(terminal_->rows()));
}

// MARK: Colours

QColor TerminalView::nsColor(const Attribute::Color &color, bool isForeground, bool isBold, bool useBright)
{
    switch (color.kind()) {
    case Attribute::Color::Kind::ansi256: {
        int index = color.code();
        // Example: code 1 drawn bold with bright colours on becomes 9; code 9 with them off
        // becomes 1. Index 7 is not brightened, because the test stops at 6.
        if (useBright) {
            if (index <= 6 && isBold) {
                index += 8;
            }
        } else if (index >= 8 && index <= 15) {
            // Only the bright base colours map down; the cube and the grey ramp keep their colours.
            index -= 8;
        }
        // The slot is chosen after the bright mapping, so bold and the setting need no key of
        // their own; an index past the terminal's palette caches the default foreground.
        std::optional<QColor> &cached = colors_[static_cast<size_t>(index)];
        if (!cached) {
            const std::vector<Color> &palette = terminal_->ansiColors();
            cached = static_cast<size_t>(index) < palette.size()
                         ? makeNSColor(palette[static_cast<size_t>(index)])
                         : nativeForegroundColor();
        }
        return *cached;
    }
    case Attribute::Color::Kind::trueColor: {
        // Each distinct true colour is cached once, until resetCaches empties the map.
        auto found = trueColors_.find(color);
        if (found != trueColors_.end()) {
            return found->second;
        }
        const QColor made = QColor::fromRgb(color.red(), color.green(), color.blue());
        trueColors_.emplace(color, made);
        return made;
    }
    // Default colours are never cached; every call reads the current native colours.
    case Attribute::Color::Kind::defaultColor:
        return isForeground ? nativeForegroundColor() : nativeBackgroundColor();
    case Attribute::Color::Kind::defaultInvertedColor:
        return inverseColor(isForeground ? nativeForegroundColor() : nativeBackgroundColor());
    }
    // Reached only for a kind outside the enumerators handled above.
    return nativeForegroundColor();
}

void TerminalView::setNativeForegroundColor(const QColor &color)
{
    // The flag makes a nested call, made while the terminal takes the new colour, return without
    // effect.
    if (settingFg_) {
        return;
    }
    settingFg_ = true;
    nativeFg_ = color;
    terminal_->setForegroundColor(colorFromNSColor(color));
    settingFg_ = false;
}

void TerminalView::setNativeBackgroundColor(const QColor &color)
{
    // The same guard as for the foreground; in addition, the whole view is redrawn.
    if (settingBg_) {
        return;
    }
    settingBg_ = true;
    nativeBg_ = color;
    terminal_->setBackgroundColor(colorFromNSColor(color));
    settingBg_ = false;
    setNeedsDisplay(rect());
}

void TerminalView::setSelectedTextBackgroundColor(const QColor &color)
{
    selectedTextBackgroundColor_ = color;
    fullRefresh();
}

void TerminalView::setSelectedTextForegroundColor(const QColor &color)
{
    selectedTextForegroundColor_ = color;
    fullRefresh();
}

void TerminalView::setCustomBlockGlyphs(bool on)
{
    customBlockGlyphs_ = on;
    fullRefresh();
}

void TerminalView::setAntiAliasCustomBlockGlyphs(bool on)
{
    antiAliasCustomBlockGlyphs_ = on;
    fullRefresh();
}

void TerminalView::colorsChanged()
{
    // Only the attribute caches go; colors_ and trueColors_ stay, since defaults are read fresh
    // and installColors empties the palette cache itself.
    attributes_.clear();
    urlAttributes_.clear();
    fullRefresh();
}

void TerminalView::setUseBrightColors(bool on)
{
    // An unchanged setting skips the cache clearing and the full refresh.
    if (useBrightColors_ == on) {
        return;
    }
    useBrightColors_ = on;
    colorsChanged();
}

void TerminalView::installColors(std::span<const Color> colors)
{
    // Only a span of exactly 16 colours replaces the base palette; any other size leaves the
    // palette as it is but still empties the cache and refreshes.
    if (colors.size() == 16) {
        terminal_->setBasePalette(colors);
    }
    colors_.fill(std::nullopt);
    colorsChanged();
}

void TerminalView::setForegroundColor(Color color)
{
    // The colour goes through the native setter, which also hands it to the terminal, before the
    // attribute caches are cleared.
    setNativeForegroundColor(makeNSColor(color));
    colorsChanged();
}

void TerminalView::useTextColors()
{
    setNativeForegroundColor(palette().color(QPalette::Text));
    setNativeBackgroundColor(palette().color(QPalette::Base));
}

void TerminalView::setBackgroundColor(Color color)
{
    setNativeBackgroundColor(makeNSColor(color));
    colorsChanged();
}

} // namespace kestrix
