#pragma once

#include <span>
#include <string>

namespace vx::test {

// One entry of the real catalogue as a test expects it: its key, its number of arguments, the English text
// it must have byte for byte (none for the texts we wrote ourselves), and a call of its generated member.
// Format functions are called with the placeholders themselves as arguments ("%@" or "%1$@", "%2$@", …),
// which rebuilds the English text.
struct CatalogueRow {
    const char* key;
    int arguments;
    const char* english;
    const char* member;
    std::string (*read)();
};

// A row for `call`, a generated member with its arguments; keeps the call's text for the messages.
#define VX_ROW(key, arguments, english, call) \
    ::vx::test::CatalogueRow { key, arguments, english, #call, [] { return std::string(call); } }

// Checks every row against the built bundle's English table, in English: the member gives the key's text, the
// text takes exactly the row's number of arguments, a given text stands byte for byte, and a text of ours
// holds no placeholder, is not empty and is not its key (`ownFormatFunctions`: keys of ours that do take
// arguments).
void checkCatalogueRows(std::span<const CatalogueRow> rows, std::span<const char* const> ownFormatFunctions = {});

}  // namespace vx::test
