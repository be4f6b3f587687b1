#pragma once

#include <QDialog>
#include <QUrl>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kestrix {

// Asks whether to open a link, showing the whole target as plain text. A long target stays
// whole but scrolls inside a few lines, and the box says so, so the box fits on the screen and
// its buttons can always be reached, however long the link.
class LinkQuestionBox : public QDialog {
    Q_OBJECT

public:
    // At most this many lines of the target show at once.
    static constexpr int maximumTargetLines = 8;

    LinkQuestionBox(const QUrl &url, const QString &question, QWidget *parent = nullptr);

    QPlainTextEdit &target() const { return *target_; }
    // Says that the target scrolls; hidden when the whole of it shows.
    QLabel &lengthNote() const { return *lengthNote_; }
    QPushButton &openButton() const { return *openButton_; }
    QPushButton &cancelButton() const { return *cancelButton_; }

private:
    void fitTarget();

    QPlainTextEdit *target_;
    QLabel *lengthNote_;
    QPushButton *openButton_;
    QPushButton *cancelButton_;
};

} // namespace kestrix
