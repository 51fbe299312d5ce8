#pragma once
// ReadoutField, a live value of the main form: a sunken panel that shows one
// line of plain text, right-aligned. Unlike a QLabel, a new text repaints
// only the field: its size does not follow the text (it is fixed by the font
// and the widest value it is made for), so the window's layout is not
// recomputed eight times a second, and the field paints its own background,
// so the group box behind it is not repainted with it.

#include <QFrame>
#include <QString>

namespace kb70::gui {

class ReadoutField : public QFrame {
    Q_OBJECT

public:
    // `widest` is the widest text the field must show whole.
    ReadoutField(const QString& text, const QString& widest, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    // Repaints when the text changes; nothing else.
    void setText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The gap between the text and the frame, as a framed label keeps it.
    int Indent() const;

    QString text_;
    QString widest_;
};

}  // namespace kb70::gui
