/*
 * Verifies a span of catalogue rows against the built English table, after first selecting English
 * as the preferred language. For each row it looks the key up with localized and has the row's
 * read callback rebuild that text from the text's own placeholders. It then compares any given
 * English text byte for byte and probes formatText with exactly the row's argument count and with
 * one fewer. Rows without a given text are also matched against ownFormatFunctions and checked for
 * emptiness and unfinished markers. readWith fills every argument with one value.
 */
#include "CatalogueRows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>
#include <vector>

#include "Assets/LocalizedText.hpp"
#include "Assets/TextFormatter.hpp"
#include "bundle/Languages.hpp"

namespace vx::test {

namespace {

bool looksUnfinished(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    for (std::string_view marker : {"todo", "tbd", "fixme", "missing", "xxx", "lorem"}) {
        if (text.find(marker) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The text's own placeholders, as arguments that rebuild it.
std::vector<std::string> placeholders(const std::string& text, int count) {
    std::vector<std::string> arguments;
    for (int position = 1; position <= count; ++position) {
        // When the text holds any bare "%@", every argument is "%@". Otherwise the arguments are
        // positional: for "%1$@ to %2$@" with count 2 this yields {"%1$@", "%2$@"}, which the
        // member puts back in place.
        arguments.push_back(text.find("%@") != std::string::npos ? "%@" : "%" + std::to_string(position) + "$@");
    }
    return arguments;
}

}  // namespace

std::string readWith(const CatalogueRow& row, const std::string& argument) {
    const std::vector<std::string> arguments(static_cast<std::size_t>(row.arguments), argument);
    return row.read(arguments);
}

void checkCatalogueRows(std::span<const CatalogueRow> rows, std::span<const char* const> ownFormatFunctions) {
    setPreferredLanguages({"en"});
    std::set<std::string_view> keys;
    for (const CatalogueRow& row : rows) {
        SCOPED_TRACE(std::string(row.key) + " / " + row.member);
        // insert reports false for a key already seen in this span.
        EXPECT_TRUE(keys.insert(row.key).second) << "listed twice";
        const std::string english = localized(row.key, "en");
        // ASSERT returns from this whole function, so the rows after a missing key go unchecked.
        ASSERT_NE(english, row.key) << "not in the English table";
        EXPECT_EQ(row.read(placeholders(english, row.arguments)), english);
        if (row.english != nullptr) {
            EXPECT_EQ(english, row.english);
        }
        // Exactly the row's number of arguments: that many fit, one fewer does not.
        const auto n = static_cast<std::size_t>(row.arguments);
        EXPECT_TRUE(formatText(english, std::vector<std::string>(n, "x")).has_value());
        if (n > 0) {
            EXPECT_FALSE(formatText(english, std::vector<std::string>(n - 1, "x")).has_value());
        }
        if (row.english == nullptr) {
            const bool takesArguments = std::find_if(ownFormatFunctions.begin(), ownFormatFunctions.end(),
                                                     [&](const char* key) { return key == std::string_view(row.key); }) !=
                                        ownFormatFunctions.end();
            EXPECT_EQ(row.arguments > 0, takesArguments);
            EXPECT_FALSE(english.empty());
            EXPECT_FALSE(looksUnfinished(english)) << english;
            if (!takesArguments) {
                // No placeholder and no '%' but "%%".
                EXPECT_TRUE(formatText(english, {}).has_value()) << english;
            }
        }
    }
}

}  // namespace vx::test
