// The catalogue as a whole: reading it from many threads at once.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "AssetsTestSupport.hpp"
#include "CatalogueRows.hpp"
#include "bundle/Languages.hpp"

namespace vx {
namespace {

// Every member of the rows once, with "x" for each argument.
std::vector<std::string> readAll(const std::vector<test::CatalogueRow>& rows) {
    std::vector<std::string> texts;
    texts.reserve(rows.size());
    for (const test::CatalogueRow& row : rows) {
        texts.push_back(test::readWith(row, "x"));
    }
    return texts;
}

TEST(CatalogueComplete, EightThreadsReadWhatOneReads) {
    setPreferredLanguages({"en"});
    std::vector<test::CatalogueRow> rows;
    for (std::span<const test::CatalogueRow> part : {test::aboutToFormalityRows(),
                                                      test::generalPreferencesToTabPromotionRows()}) {
        rows.insert(rows.end(), part.begin(), part.end());
    }
    std::vector<std::vector<std::string>> read(8);
    std::vector<std::function<void()>> work;
    for (std::size_t index = 0; index < read.size(); ++index) {
        work.push_back([&, index] { read[index] = readAll(rows); });
    }
    test::runTogether(work);
    const std::vector<std::string> alone = readAll(rows);
    for (const std::vector<std::string>& texts : read) {
        EXPECT_EQ(texts, alone);
    }
}

}  // namespace
}  // namespace vx
