#pragma once

#include <vector>

class QTextDocument;
class QTextDocumentFragment;

namespace vx {

// Rich text here is Qt's: a QTextDocument is the mutable attributed string, a QTextDocumentFragment
// an attributed piece of one. Both helpers append at the document's end, keeping each piece's
// character and block formats, and return the receiver itself so that calls chain.
QTextDocument& appending(QTextDocument& receiver, const QTextDocumentFragment& piece);
QTextDocument& appending(QTextDocument& receiver, const std::vector<QTextDocumentFragment>& pieces);

}  // namespace vx
