#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vx::pasteboard {

// A copied text as it arrives in pieces, converted to UTF-8 on the way: Latin-1 (the STRING target)
// or UTF-8 whose ill-formed sequences each become U+FFFD (a maximal valid prefix, or a lone byte).
// Only the converted text is held, and it is bounded by what it becomes, not by what arrives: the
// piece that takes it past `maxBytes`, or for which no memory can be had, ends it and lets its
// memory go.
class IncomingText {
public:
    enum class Encoding { utf8, latin1 };

    IncomingText(Encoding encoding, std::size_t maxBytes) : encoding_(encoding), maxBytes_(maxBytes) {}

    // Adds the next piece; false once the text is larger than maxBytes or cannot be held (later
    // pieces are ignored).
    bool append(std::string_view piece);
    // The whole text (a sequence the last piece cut short becomes U+FFFD); none when it is larger
    // than maxBytes.
    std::optional<std::string> finish() &&;

    bool tooLarge() const noexcept { return tooLarge_; }
    // The converted size so far.
    std::size_t size() const noexcept { return text_.size(); }

private:
    void makeRoom(std::size_t incoming);
    bool check();
    // Ends the text; false.
    bool drop();

    Encoding encoding_;
    std::size_t maxBytes_;
    std::string text_;
    // The start of a UTF-8 sequence the last piece cut short (at most three bytes).
    std::string carry_;
    bool tooLarge_ = false;
};

}  // namespace vx::pasteboard
