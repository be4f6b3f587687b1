#include "Kestrix/view/LinkQuestionBox.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <climits>

namespace kestrix {
namespace {

constexpr int preferredTargetWidth = 480;

QScreen *screenOf(const QWidget *widget)
{
    const QWidget *window = widget != nullptr ? widget->window() : nullptr;
    QScreen *screen = window != nullptr ? window->screen() : nullptr;
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

} // namespace

LinkQuestionBox::LinkQuestionBox(const QUrl &url, const QString &question, QWidget *parent)
    : QDialog(parent)
    , target_(new QPlainTextEdit(this))
    , lengthNote_(new QLabel(this))
    , openButton_(nullptr)
    , cancelButton_(nullptr)
{
    setWindowTitle(tr("Open Link?"));
    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto *questionLabel = new QLabel(question, this);
    questionLabel->setObjectName(QStringLiteral("question"));
    questionLabel->setTextFormat(Qt::PlainText);
    questionLabel->setWordWrap(true);
    layout->addWidget(questionLabel);

    // The whole target, as plain text, so nothing in it can hide what it is; it wraps anywhere,
    // since a link has no spaces to wrap at.
    const QString text = url.toString(QUrl::FullyEncoded);
    target_->setObjectName(QStringLiteral("target"));
    target_->setReadOnly(true);
    target_->setWordWrapMode(QTextOption::WrapAnywhere);
    target_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    target_->setPlainText(text);
    layout->addWidget(target_);

    lengthNote_->setObjectName(QStringLiteral("lengthNote"));
    lengthNote_->setTextFormat(Qt::PlainText);
    lengthNote_->setWordWrap(true);
    lengthNote_->setText(
        tr("The link is %1 characters long and does not show at once: scroll to read all of it.")
            .arg(QLocale().toString(text.size())));
    layout->addWidget(lengthNote_);

    auto *buttons = new QDialogButtonBox(this);
    openButton_ = buttons->addButton(tr("Open"), QDialogButtonBox::AcceptRole);
    openButton_->setObjectName(QStringLiteral("openButton"));
    cancelButton_ = buttons->addButton(QDialogButtonBox::Cancel);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    // Opening is the step that needs a decision: Return alone does not take it.
    cancelButton_->setDefault(true);
    openButton_->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    fitTarget();
    cancelButton_->setFocus();
}

void LinkQuestionBox::fitTarget()
{
    const QRect available = screenOf(parentWidget())->availableGeometry();
    const QFontMetrics metrics = target_->fontMetrics();
    const int frame = 2 * target_->frameWidth();
    const int documentMargin = qCeil(2 * target_->document()->documentMargin());
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, target_);
    // Never wider than a good part of the screen, nor taller than a third of it.
    const int width = std::min(preferredTargetWidth, available.width() * 2 / 3);
    const int textWidth = std::max(1, width - frame - documentMargin - scrollBar);
    const int lineSpacing = std::max(1, metrics.lineSpacing());
    const int linesThatFit =
        std::clamp((available.height() / 3 - frame - documentMargin) / lineSpacing, 1, maximumTargetLines);
    const int textHeight =
        metrics.boundingRect(QRect(0, 0, textWidth, INT_MAX), Qt::TextWrapAnywhere, target_->toPlainText())
            .height();
    const int lines = std::max(1, qCeil(double(textHeight) / lineSpacing));
    const int shownLines = std::min(lines, linesThatFit);
    target_->setFixedSize(width, shownLines * lineSpacing + frame + documentMargin);
    // A scroll bar in sight as well as the note: there is more than the box shows.
    target_->setVerticalScrollBarPolicy(lines > shownLines ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    lengthNote_->setVisible(lines > shownLines);
}

} // namespace kestrix
