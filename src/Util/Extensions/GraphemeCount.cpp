#include "Util/Extensions/GraphemeCount.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace vx {

namespace {

// Building a break iterator loads rules; one per thread is built once and reused.
icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !made) {
            throw std::runtime_error(std::string("ICU character break iterator: ") + u_errorName(status));
        }
        return made;
    }();
    return *iterator;
}

std::size_t count(const icu::UnicodeString& text) {
    if (text.isEmpty()) {
        return 0;
    }
    icu::BreakIterator& iterator = characterIterator();
    iterator.setText(text);
    std::size_t clusters = 0;
    iterator.first();
    while (iterator.next() != icu::BreakIterator::DONE) {
        ++clusters;
    }
    // The iterator must not keep pointing into the text that is about to go.
    static const icu::UnicodeString empty;
    iterator.setText(empty);
    return clusters;
}

int32_t checkedLength(std::size_t length) {
    if (length > static_cast<std::size_t>(INT32_MAX)) {
        throw std::length_error("text too long to count its characters");
    }
    return static_cast<int32_t>(length);
}

}  // namespace

std::size_t graphemeCount(std::string_view utf8) {
    return count(icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), checkedLength(utf8.size()))));
}

std::size_t graphemeCount(std::u16string_view utf16) {
    return count(icu::UnicodeString(utf16.data(), checkedLength(utf16.size())));
}

}  // namespace vx
