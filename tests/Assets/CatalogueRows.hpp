#pragma once

#include <span>
#include <string>
#include <vector>

namespace vx::test {

// One entry of the real catalogue as a test expects it: its key, its number of arguments, the English text
// it must have byte for byte (none for the texts we wrote ourselves), and a call of its generated member with
// the arguments it is handed (as many as `arguments`; none for a constant).
struct CatalogueRow {
    const char* key;
    int arguments;
    const char* english;
    const char* member;
    std::string (*read)(std::span<const std::string> arguments);
};

// A row for the generated `member`, called with the given arguments (`a[0]`, `a[1]`, …, or none).
#define VX_ROW(key, arguments, english, member, ...)                                     \
    ::vx::test::CatalogueRow {                                                          \
        key, arguments, english, #member,                                               \
            []([[maybe_unused]] std::span<const std::string> a) { return std::string(member(__VA_ARGS__)); } \
    }

// The member's text with `argument` for every argument.
std::string readWith(const CatalogueRow& row, const std::string& argument);

// Checks every row against the built bundle's English table, in English: the member, called with the text's
// own placeholders as arguments ("%@" or "%1$@", "%2$@", …), rebuilds the key's text; the
// text takes exactly the row's number of arguments, a given text stands byte for byte, and a text of ours
// holds no placeholder, is not empty and is not its key (`ownFormatFunctions`: keys of ours that do take
// arguments).
void checkCatalogueRows(std::span<const CatalogueRow> rows, std::span<const char* const> ownFormatFunctions = {});

// The rows of the catalogue's entries: top level and Timespan to Voice, About to Formality, GeneralPreferences to
// TabPromotion.
std::span<const CatalogueRow> topLevelAndTimespanToVoiceRows();
std::span<const CatalogueRow> aboutToFormalityRows();
std::span<const CatalogueRow> generalPreferencesToTabPromotionRows();

}  // namespace vx::test
