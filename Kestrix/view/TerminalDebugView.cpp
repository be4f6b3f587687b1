/*
 * Draws a debug overlay for a TerminalView that dumps the active buffer's circular line list, one
 * row per slot. Each row shows the slot number, D and B marks where yDisp and yBase point, and
 * that slot's line text. It also shows the line found at the slot's logical position, so physical
 * and logical order can be compared. A label near the bottom shows the cursor, scroll positions
 * and ring indices. refresh schedules a repaint and updates that label.
 */
#include "Kestrix/view/TerminalDebugView.h"

#include "Kestrix/core/Terminal.h"
#include "Kestrix/view/TerminalView.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cstdio>

namespace kestrix {
namespace {

// Zero-pads to at least three digits, so 7 becomes "007" and 1234 stays "1234". Twenty-four bytes
// hold any long long.
std::string threeDigits(int64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%03lld", static_cast<long long>(value));
    return text;
}

} // namespace

QFont TerminalDebugView::chooseFont(const QStringList &families)
{
    // Uses preferredFamily when it is installed and fallbackFamily otherwise, at a fixed pixel
    // size.
    QFont font(families.contains(QLatin1String(preferredFamily)) ? QString::fromLatin1(preferredFamily)
                                                                 : QString::fromLatin1(fallbackFamily));
    font.setPixelSize(fontSize);
    return font;
}

TerminalDebugView::TerminalDebugView(TerminalView &terminalView, const QRect &frame, QWidget *parent)
    : QWidget(parent)
    , terminalView_(&terminalView)
    , terminal_(&terminalView.getTerminal())
    , font_(chooseFont(QFontDatabase::families()))
    , height_(std::max(QFontMetricsF(font_).tightBoundingRect(QStringLiteral("W")).height(), 1.0))
    , dbg_(new QLabel(QStringLiteral("WAITING"), this))
{
    setGeometry(frame);
    terminalView.setDebug(this);
    dbg_->setTextFormat(Qt::PlainText);
    dbg_->setFont(font_);
    dbg_->setAutoFillBackground(true);
}

void TerminalDebugView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Eight points above the bottom edge, full width.
    dbg_->setGeometry(0, std::max(height() - 8 - 14, 0), width(), 14);
}

QString TerminalDebugView::statusText() const
{
    // With no view, the label keeps the text it already has.
    if (!terminalView_) {
        return dbg_->text();
    }
    const Buffer &b = *terminal_->buffer();
    const std::string text = "x: " + std::to_string(b.x()) + " y: " + std::to_string(b.y()) +
                             " yDisp: " + std::to_string(b.yDisp()) + " yBase: " + std::to_string(b.yBase()) +
                             " clc: " + std::to_string(b.lines().allocatedSlots()) +
                             " startIndex: " + std::to_string(b.lines().startIndex());
    return QString::fromStdString(text);
}

void TerminalDebugView::refresh()
{
    QWidget::update();
    dbg_->setText(statusText());
}

std::string TerminalDebugView::lineText(const std::string &prefix, const BufferLine *line) const
{
    if (line == nullptr) {
        return prefix + "<empty>";
    }
    std::string text = prefix;
    // A line with no data yields just its prefix, while a null line yields "<empty>".
    if (line->dataSize() == 0) {
        return text;
    }
    for (int64_t col = 0; col < terminal_->cols(); ++col) {
        const CharData &cell = (*line)[col];
        // A zero cell code is an empty cell and is shown as a space, so the columns stay aligned.
        text += cell.code == 0 ? std::string(" ") : terminal_->stringForCellCode(cell.code);
    }
    return text;
}

std::vector<std::pair<std::string, std::string>> TerminalDebugView::dumpRows() const
{
    std::vector<std::pair<std::string, std::string>> rows;
    if (!terminalView_) {
        return rows;
    }
    const Buffer &b = *terminal_->buffer();
    const CircularBufferLineList &ring = b.lines();
    // The loop runs only when both maxLength and allocatedSlots are positive, so neither modulo
    // below divides by zero.
    const int64_t slotCount = std::min(ring.maxLength(), ring.allocatedSlots());
    for (int64_t o = 0; o < slotCount; ++o) {
        const std::string marks = std::string(o == b.yDisp() ? "D" : " ") + (o == b.yBase() ? "B" : " ");
        const std::string n = threeDigits(o);
        // Physical index of row o. For example, startIndex 5 and 8 allocated slots give 1 for o =
        // 4.
        const std::string s = threeDigits((o + ring.startIndex()) % ring.allocatedSlots());
        // The left column shows slot o directly. The right column shows the slot reached from
        // startIndex, wrapped by maxLength.
        const int64_t logicalSlot = (ring.startIndex() + o) % ring.maxLength();
        rows.emplace_back(lineText("[" + n + ":" + s + "]" + marks, ring.lineInSlot(o)),
                          lineText("[" + n + "]" + marks, ring.lineInSlot(logicalSlot)));
    }
    return rows;
}

void TerminalDebugView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(Qt::black);
    painter.setFont(font_);
    const QFontMetricsF metrics(font_);
    double top = 0;
    for (const auto &[slotLine, logicalLine] : dumpRows()) {
        // Rows that start below the widget are not drawn, though dumpRows has built them all.
        if (top > height()) {
            break;
        }
        const QString first = QString::fromStdString(slotLine);
        const double baseline = top + height_;
        painter.drawText(QPointF(0, baseline), first);
        // The logical column starts where the slot column's text ends, so the two columns need not
        // line up across rows.
        painter.drawText(QPointF(metrics.horizontalAdvance(first), baseline),
                         QString::fromStdString(logicalLine));
        top += height_;
    }
}

} // namespace kestrix
