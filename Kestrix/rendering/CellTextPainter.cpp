#include "Kestrix/rendering/CellTextPainter.h"

#include "Kestrix/core/EmojiVariation.h"
#include "Kestrix/core/NamedScalars.h"
#include "Kestrix/rendering/GlyphSlotFit.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <unicode/uchar.h>

namespace kestrix {

namespace {

// Distinct cluster texts, and their glyphs, kept shaped in each of two generations (see `shape`):
// what one frame draws stays shaped for the next while it holds no more than this (a screen of
// 200 x 80 cells each different, of clusters as long as the terminal keeps), and hostile output
// cannot grow the tables past some 20 MB each.
constexpr qsizetype shapedGenerationLimit = 16384;
constexpr size_t shapedGenerationGlyphLimit = 1 << 19;

// The first scalar of the text, or 0 for empty text.
char32_t firstScalar(QStringView text)
{
    if (text.isEmpty()) {
        return 0;
    }
    if (text.size() >= 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate()) {
        return QChar::surrogateToUcs4(text[0], text[1]);
    }
    return text[0].unicode();
}

// Whether the text is shown as a picture: its first scalar is one by default, or a scalar that has
// both forms is followed by the emoji selector. The text selector keeps it text.
bool wantsEmojiPresentation(QStringView text)
{
    if (text.isEmpty() || (text.size() == 1 && text[0].unicode() < 0x80)) {
        return false;
    }
    bool selectsPicture = false;
    char32_t previous = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t scalar = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (scalar == textPresentationSelector) {
            return false;
        }
        selectsPicture =
            selectsPicture || (scalar == emojiPresentationSelector && hasEmojiVariation(previous));
        previous = scalar;
    }
    return selectsPicture ||
           u_hasBinaryProperty(static_cast<UChar32>(firstScalar(text)), UCHAR_EMOJI_PRESENTATION) != 0;
}

// Scalars after the first that no installed font has would each shape to a box beside the cluster;
// they are left out, so the cluster shows what can be drawn of it. Invisible format characters stay
// for the shaper, which needs joiners and selectors even when no font maps them.
QString drawablePart(const QFont &font, const QString &text)
{
    const QList<uint> scalars = text.toUcs4();
    if (scalars.size() < 2) {
        return text;
    }
    const QFontMetricsF metrics(font);
    QString kept = QString::fromUcs4(reinterpret_cast<const char32_t *>(scalars.data()), 1);
    for (qsizetype i = 1; i < scalars.size(); ++i) {
        const auto scalar = static_cast<char32_t>(scalars[i]);
        if (metrics.inFontUcs4(scalar) ||
            u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) {
            kept.append(QString::fromUcs4(&scalar, 1));
        }
    }
    return kept;
}

RectF toRectF(const QRectF &rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

} // namespace

CellTextPainter::CellTextPainter(Grid grid)
    : grid_(grid)
{
}

CellTextPainter::FontEntry &CellTextPainter::fontEntry(const QFont &font)
{
    for (const std::unique_ptr<FontEntry> &entry : fonts_) {
        if (entry->font == font) {
            return *entry;
        }
    }
    auto entry = std::make_unique<FontEntry>();
    entry->font = font;
    entry->raw = QRawFont::fromFont(font);
    fonts_.push_back(std::move(entry));
    return *fonts_.back();
}

quint32 CellTextPainter::directGlyph(FontEntry &entry, const QString &text)
{
    if (text.size() != 1 || text[0].unicode() >= 0x80) {
        return directGlyph(entry.raw, text);
    }
    const char16_t character = text[0].unicode();
    if (!entry.asciiKnown[character]) {
        entry.asciiGlyphs[character] = directGlyph(entry.raw, text);
        entry.asciiKnown.set(character);
    }
    return entry.asciiGlyphs[character];
}

quint32 CellTextPainter::directGlyph(const QRawFont &font, const QString &text)
{
    const bool oneScalar = text.size() == 1 || (text.size() == 2 && text[0].isHighSurrogate());
    if (!oneScalar || !font.isValid()) {
        return 0;
    }
    const char32_t scalar = text.size() == 1 ? text[0].unicode() : QChar::surrogateToUcs4(text[0], text[1]);
    if (!font.supportsCharacter(scalar)) {
        return 0;
    }
    const QList<quint32> glyphs = font.glyphIndexesForString(text);
    return glyphs.size() == 1 ? glyphs[0] : 0;
}

const QString &CellTextPainter::emojiFamily()
{
    if (!emojiFamily_) {
        // Text faces cover some emoji in black and white; the picture form is the emoji face's.
        const QStringList families = QFontDatabase::families();
        const auto found = std::ranges::find_if(families, [](const QString &family) {
            return family.contains(QLatin1String("Emoji"), Qt::CaseInsensitive);
        });
        emojiFamily_ = found != families.end() ? *found : QString();
    }
    return *emojiFamily_;
}

QFont CellTextPainter::emojiPresentationFont(const QFont &font)
{
    if (emojiFamily().isEmpty()) {
        return font;
    }
    QFont preferring = font;
    preferring.setFamilies({emojiFamily(), font.family()});
    return preferring;
}

CellTextPainter::Shaped CellTextPainter::shapeLine(const QFont &font, const QString &text)
{
    Shaped shaped;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) {
        return shaped;
    }
    const double ascent = line.ascent();
    shaped.advance = line.naturalTextWidth();
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QList<QPointF> positions = run.positions();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QRawFont runFont = run.rawFont();
        for (qsizetype i = 0; i < positions.size() && i < glyphs.size(); ++i) {
            const QPointF position = positions[i] - QPointF(0, ascent);
            shaped.ink |= runFont.boundingRect(glyphs[i]).translated(position);
            shaped.glyphs.push_back({runFont, glyphs[i], position});
        }
    }
    return shaped;
}

CellTextPainter::Shaped CellTextPainter::shapeFromEmojiFace(const QFont &font, const QString &text)
{
    if (emojiFamily().isEmpty()) {
        return {};
    }
    // The face alone: merging would hand the joiners and selectors to a text face, which splits the
    // run, so a sequence the emoji face joins would come out as its parts.
    QFont face = font;
    face.setFamilies({emojiFamily()});
    face.setStyleStrategy(QFont::StyleStrategy(face.styleStrategy() | QFont::NoFontMerging));
    Shaped shaped = shapeLine(face, text);
    if (std::ranges::any_of(shaped.glyphs, [](const ShapedGlyph &glyph) { return glyph.glyph == 0; })) {
        return {};
    }
    return shaped;
}

CellTextPainter::Shaped CellTextPainter::shapeFromFontOrFallback(const QFont &font, const QString &text)
{
    const QRawFont &direct = rawFont(font);
    const quint32 glyph = directGlyph(direct, text);
    if (glyph == 0) {
        // Shaping finds fallback fonts for what the face lacks.
        return shapeLine(font, drawablePart(font, text));
    }
    Shaped shaped;
    shaped.glyphs.push_back({direct, glyph, QPointF(0, 0)});
    shaped.advance = direct.advancesForGlyphIndexes(QList<quint32>{glyph}).value(0).x();
    shaped.ink = direct.boundingRect(glyph);
    return shaped;
}

// A cluster found in the older generation moves to the newer; when the newer fills, it becomes the
// older and the clusters no frame asked for since are dropped. Clearing one table when it filled
// shaped every cluster again on every frame once a screen held more distinct ones than it took.
const CellTextPainter::Shaped &CellTextPainter::shape(const QFont &font, const QString &text)
{
    const ShapeKey key{&fontEntry(font), text};
    if (auto found = shaped_.constFind(key); found != shaped_.constEnd()) {
        return *found;
    }
    if (shaped_.size() >= shapedGenerationLimit || shapedGlyphs_ >= shapedGenerationGlyphLimit) {
        shapedBefore_ = std::exchange(shaped_, {});
        shapedGlyphs_ = 0;
    }
    Shaped shaped;
    if (auto older = shapedBefore_.find(key); older != shapedBefore_.end()) {
        shaped = std::move(*older);
        shapedBefore_.erase(older);
    } else {
        const bool asksForPicture = wantsEmojiPresentation(text);
        shaped = asksForPicture ? shapeFromEmojiFace(font, text) : Shaped();
        if (shaped.glyphs.empty()) {
            shaped = shapeFromFontOrFallback(asksForPicture ? emojiPresentationFont(font) : font, text);
        }
    }
    shapedGlyphs_ += shaped.glyphs.size();
    return *shaped_.insert(key, std::move(shaped));
}

void CellTextPainter::layOutCell(std::vector<PlacedGlyph> &placed, const QFont &font, const QString &text,
                                 QPointF origin, int64_t columnWidth)
{
    const Shaped &shaped = shape(font, text);
    if (shaped.glyphs.empty()) {
        return;
    }
    const GlyphSlotFit fit = GlyphSlotFit::compute(shaped.advance, toRectF(shaped.ink),
                                                   {.columnWidth = columnWidth,
                                                    .cellWidth = grid_.cellWidth,
                                                    .cellHeight = grid_.cellHeight,
                                                    .baselineOffset = grid_.baselineOffset});
    const QPointF start = origin + QPointF(fit.dx, fit.dy);
    const QRectF cells(origin.x(), origin.y() - grid_.cellHeight + grid_.baselineOffset,
                       static_cast<double>(columnWidth) * grid_.cellWidth, grid_.cellHeight);
    for (const ShapedGlyph &glyph : shaped.glyphs) {
        placed.push_back({glyph.font, glyph.glyph, start + glyph.position * fit.scale, fit.scale, cells});
    }
}

std::vector<CellTextPainter::PlacedGlyph> CellTextPainter::layOutRun(const QFont &font,
                                                                     std::span<const SegmentCell> cells,
                                                                     int64_t columnWidth, double baseline)
{
    std::vector<PlacedGlyph> placed;
    placed.reserve(cells.size());
    FontEntry &direct = fontEntry(font);
    for (const SegmentCell &cell : cells) {
        const QPointF origin(static_cast<double>(cell.column) * grid_.cellWidth, baseline);
        const bool plainText = columnWidth == 1 && !wantsEmojiPresentation(cell.text);
        const quint32 glyph = plainText ? directGlyph(direct, cell.text) : 0;
        if (glyph != 0) {
            placed.push_back({direct.raw, glyph, origin, 1, std::nullopt});
        } else if (cell.text != QLatin1String(" ")) {
            layOutCell(placed, font, cell.text, origin, columnWidth);
        }
    }
    return placed;
}

std::vector<CellTextPainter::PlacedGlyph> CellTextPainter::layOutText(const QFont &font, const QString &text,
                                                                      QPointF origin, int64_t columnWidth)
{
    std::vector<PlacedGlyph> placed;
    layOutCell(placed, font, text, origin, columnWidth);
    return placed;
}

void CellTextPainter::drawCell(QPainter &painter, const QFont &font, const QString &text, QPointF origin,
                               int64_t columnWidth)
{
    paintGlyphs(painter, layOutText(font, text, origin, columnWidth));
}

void CellTextPainter::drawRun(QPainter &painter, const QFont &font, std::span<const SegmentCell> cells,
                              int64_t columnWidth, double baseline)
{
    paintGlyphs(painter, layOutRun(font, cells, columnWidth, baseline));
}

void CellTextPainter::paintGlyphs(QPainter &painter, const std::vector<PlacedGlyph> &placed)
{
    // Unscaled glyphs of one font and one clip go in one glyph run; a fitted glyph is drawn scaled
    // about its origin.
    QGlyphRun batch;
    // The font and clip of the glyphs gathered so far, compared without copying them out.
    const QRawFont *batchFont = nullptr;
    const std::optional<QRectF> *batchClip = nullptr;
    QList<quint32> glyphs;
    QList<QPointF> positions;
    const auto flush = [&] {
        if (glyphs.isEmpty()) {
            return;
        }
        batch.setGlyphIndexes(glyphs);
        batch.setPositions(positions);
        if (*batchClip) {
            painter.save();
            painter.setClipRect(**batchClip, Qt::IntersectClip);
        }
        painter.drawGlyphRun(QPointF(0, 0), batch);
        if (*batchClip) {
            painter.restore();
        }
        glyphs.clear();
        positions.clear();
    };
    for (const PlacedGlyph &glyph : placed) {
        if (glyph.scale != 1) {
            flush();
            QGlyphRun single;
            single.setRawFont(glyph.font);
            single.setGlyphIndexes({glyph.glyph});
            single.setPositions({QPointF(0, 0)});
            painter.save();
            if (glyph.clip) {
                painter.setClipRect(*glyph.clip, Qt::IntersectClip);
            }
            painter.translate(glyph.origin);
            painter.scale(glyph.scale, glyph.scale);
            painter.drawGlyphRun(QPointF(0, 0), single);
            painter.restore();
            continue;
        }
        if (!glyphs.isEmpty() && (*batchFont != glyph.font || *batchClip != glyph.clip)) {
            flush();
        }
        if (glyphs.isEmpty()) {
            batch.setRawFont(glyph.font);
            batchFont = &glyph.font;
            batchClip = &glyph.clip;
        }
        glyphs.push_back(glyph.glyph);
        positions.push_back(glyph.origin);
    }
    flush();
}

} // namespace kestrix
