/*
 * Appends rich-text fragments at the end of a QTextDocument through a cursor. The list form
 * appends piece by piece, in order, and an empty list leaves the document unchanged.
 */
#include "Util/Controls/Ext+AttributedString.hpp"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace vx {

QTextDocument& appending(QTextDocument& receiver, const QTextDocumentFragment& piece) {
    QTextCursor cursor(&receiver);
    // A new cursor starts at the document's beginning; without this move the piece would be
    // inserted in front of the text.
    cursor.movePosition(QTextCursor::End);
    cursor.insertFragment(piece);
    return receiver;
}

QTextDocument& appending(QTextDocument& receiver, const std::vector<QTextDocumentFragment>& pieces) {
    for (const QTextDocumentFragment& piece : pieces) appending(receiver, piece);
    return receiver;
}

}  // namespace vx
