#include "Util/Extensions/GraphemeCount.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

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

// Walks the clusters of `text`, at most `limit` of them; gives how many there were and the
// UTF-16 offset where the last one walked ends.
std::pair<std::size_t, int32_t> walk(const icu::UnicodeString& text, std::size_t limit) {
    if (text.isEmpty() || limit == 0) {
        return {0, 0};
    }
    icu::BreakIterator& iterator = characterIterator();
    iterator.setText(text);
    std::size_t clusters = 0;
    int32_t end = iterator.first();
    for (int32_t next = iterator.next(); next != icu::BreakIterator::DONE && clusters < limit;
         next = iterator.next()) {
        ++clusters;
        end = next;
    }
    // The iterator must not keep pointing into the text that is about to go.
    static const icu::UnicodeString empty;
    iterator.setText(empty);
    return {clusters, end};
}

std::size_t count(const icu::UnicodeString& text) {
    return walk(text, SIZE_MAX).first;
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

std::string graphemePrefix(std::string_view utf8, std::size_t count) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), checkedLength(utf8.size())));
    std::string prefix;
    text.tempSubString(0, walk(text, count).second).toUTF8String(prefix);
    return prefix;
}

}  // namespace vx
