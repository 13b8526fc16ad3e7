/*
 * Tests the helpers that append rich-text fragments to the end of a QTextDocument. piece builds a
 * one-run fragment of the given weight in a throwaway document. runs reads a document back as
 * (text, bold) pairs, so expected formats can be compared as plain vectors. Each test first makes
 * sure the Qt application exists, then checks the returned reference, the text and the weight of
 * every run.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <string>
#include <utility>
#include <vector>

#include "Util/Controls/Ext+AttributedString.hpp"
#include "support/qt/QtTestApplication.hpp"

namespace {

// The fragment copies the formatted text out of the local document, so it stays usable after that
// document is destroyed on return.
QTextDocumentFragment piece(const QString& text, bool bold) {
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat format;
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    cursor.insertText(text, format);
    return QTextDocumentFragment(&document);
}

using Runs = std::vector<std::pair<std::string, bool>>;

// The runs of a one-block document: each text with whether it is bold, neighbours of the same
// weight joined (Qt keeps pieces apart whose formats differ in anything).
Runs runs(const QTextDocument& document) {
    Runs result;
    for (auto it = document.begin().begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const bool bold = fragment.charFormat().fontWeight() == QFont::Bold;
        // Runs are merged by weight alone. For example, "Hello" set as plain text and ", "
        // appended as normal weight become the single run {"Hello, ", false}.
        if (!result.empty() && result.back().second == bold)
            result.back().first += fragment.text().toStdString();
        else
            result.emplace_back(fragment.text().toStdString(), bold);
    }
    return result;
}

TEST(AttributedString, AppendingKeepsEachPiecesFormatAndReturnsTheReceiver) {
    vx::testing::qtApplication();
    QTextDocument document;
    document.setPlainText("Hello");
    // The helper returns the receiver itself, which lets calls nest as in the chained append
    // below.
    QTextDocument& result = vx::appending(document, piece(", ", false));
    EXPECT_EQ(&result, &document);
    vx::appending(vx::appending(document, piece("bold", true)), piece("!", false));
    EXPECT_EQ(document.toPlainText(), "Hello, bold!");
    EXPECT_EQ(runs(document), (Runs{{"Hello, ", false}, {"bold", true}, {"!", false}}));
}

TEST(AttributedString, AppendingContentsOfAddsEveryPieceInOrder) {
    vx::testing::qtApplication();
    QTextDocument document;
    QTextDocument& result = vx::appending(document, {piece("a", true), piece("b", false), piece("c", true)});
    EXPECT_EQ(&result, &document);
    EXPECT_EQ(runs(document), (Runs{{"a", true}, {"b", false}, {"c", true}}));

    // An empty list of pieces must leave the text unchanged.
    vx::appending(document, std::vector<QTextDocumentFragment>{});
    EXPECT_EQ(document.toPlainText(), "abc");
}

TEST(AttributedString, AppendingAPieceOfItselfAppendsWhatItHeldBefore) {
    vx::testing::qtApplication();
    QTextDocument document;
    vx::appending(document, piece("ab", true));
    // The fragment is taken before appending starts, so the document ends up with its old content
    // twice, not an endless copy.
    vx::appending(document, QTextDocumentFragment(&document));
    EXPECT_EQ(runs(document), (Runs{{"abab", true}}));
}

}  // namespace
