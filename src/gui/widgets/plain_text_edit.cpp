/*
 * Both paste paths refuse mime data that is null or lists no formats: canInsertFromMimeData
 * answers no and insertFromMimeData does nothing; other data goes to QPlainTextEdit.
 */
#include "gui/widgets/plain_text_edit.h"

#include <QMimeData>

namespace kb70::gui {

bool CPlainTextEdit::HasContent(const QMimeData* source) { return source != nullptr && !source->formats().isEmpty(); }

bool CPlainTextEdit::canInsertFromMimeData(const QMimeData* source) const {
    return HasContent(source) && QPlainTextEdit::canInsertFromMimeData(source);
}

void CPlainTextEdit::insertFromMimeData(const QMimeData* source) {
    if (HasContent(source)) {
        QPlainTextEdit::insertFromMimeData(source);
    }
}

}  // namespace kb70::gui
