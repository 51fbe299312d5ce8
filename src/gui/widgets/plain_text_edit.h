#pragma once
// CPlainTextEdit, the multi-line text edit of the program's windows (the
// Notes box): a QPlainTextEdit that pastes nothing from an empty or
// format-less clipboard or drop. Such mime data crashes Qt 6.4's own insert
// (it reads the first of no formats), whichever way it arrives: Ctrl+V,
// Shift+Insert, the context menu's Paste, the middle button or a drop.
// User-interface thread.

#include <QPlainTextEdit>

namespace kb70::gui {

class CPlainTextEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    using QPlainTextEdit::QPlainTextEdit;

    // Whether `source` holds anything a paste or drop could insert.
    static bool HasContent(const QMimeData* source);

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
};

}  // namespace kb70::gui
