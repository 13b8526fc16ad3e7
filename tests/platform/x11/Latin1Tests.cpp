#include <gtest/gtest.h>

#include <string>

#include "x11/SelectionServer.hpp"

namespace {

// The STRING target offers the text in Latin-1: each character beyond it, and each ill-formed piece of the
// UTF-8 (as many as a reader of the UTF-8 would replace with U+FFFD), is one '?'; never a control character
// that an overlong form spelled.
TEST(Latin1, EachCharacterBeyondLatin1AndEachIllFormedPieceIsOneQuestionMark) {
    struct Case {
        std::string utf8;
        std::string latin1;
    };
    const Case cases[] = {
        {"", ""},
        {"plain text\n", "plain text\n"},
        {"caf\xC3\xA9", "caf\xE9"},                  // é
        {"\xC2\xA0\xC3\xBF", "\xA0\xFF"},            // the first and last above ASCII
        {"\xC4\x80", "?"},                           // U+0100
        {"5 \xE2\x82\xAC", "5 ?"},                   // €
        {"\xF0\x9F\x98\x80!", "?!"},                 // an emoji
        {"\xC0\x80", "??"},                          // an overlong NUL
        {"\xC1\xBF", "??"},                          // an overlong DEL
        {"\xE0\x80\x8A", "???"},                     // an overlong line feed
        {"\xED\xA0\x80", "???"},                     // a surrogate
        {"\x80\x80x", "??x"},                        // lone continuation bytes
        {"a\xE2\x82" "b", "a?b"},                    // cut short by the next character
        {"a\xE2\x82", "a?"},                         // cut short by the end
        {"\xF8\x88\x80\x80\x80", "?????"},           // a five-byte form
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vx::x11::toLatin1(c.utf8), c.latin1) << testing::PrintToString(c.utf8);
    }
}

}  // namespace
