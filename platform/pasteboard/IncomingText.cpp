#include "pasteboard/IncomingText.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "unicode/Utf8.hpp"

namespace vx::pasteboard {

namespace {

constexpr std::uint64_t highBits = 0x8080808080808080ull;
// Beyond this a text is given room for the most it may hold at once.
constexpr std::size_t largeText = std::size_t{1} << 20;

bool asciiWord(const unsigned char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return (word & highBits) == 0;
}

// Appends `in` to `out` as UTF-8, every ill-formed sequence (its maximal valid prefix, or a lone
// byte) as U+FFFD. Unless `final`, stops before a sequence that is well-formed so far but cut short
// by the end of `in`. Returns the bytes of `in` taken.
std::size_t appendRepaired(std::string& out, std::string_view in, bool final) {
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    std::size_t i = 0;
    std::size_t run = 0;  // start of the well-formed bytes not yet appended
    auto replace = [&](std::size_t from, std::size_t to) {
        out.append(in, run, from - run);
        out += unicode::replacementCharacter;
        run = to;
    };
    while (i < n) {
        if (n - i >= 8 && asciiWord(s + i)) {
            i += 8;
            continue;
        }
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const auto sequence = unicode::decodeUtf8(s + i, n - i);
        if (sequence.kind == unicode::Utf8Sequence::Kind::truncated && !final) {
            out.append(in, run, i - run);
            return i;
        }
        if (sequence.kind != unicode::Utf8Sequence::Kind::valid) {
            replace(i, i + sequence.length);
        }
        i += sequence.length;
    }
    out.append(in, run, n - run);
    return n;
}

void appendLatin1(std::string& out, std::string_view in) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) continue;
        out.append(in, run, i - run);
        unicode::appendUtf8(out, c);
        run = i + 1;
    }
    out.append(in, run, in.size() - run);
}

}  // namespace

void IncomingText::makeRoom(std::size_t incoming) {
    // The most a piece can become: U+FFFD (three bytes) for each of its bytes and of the carry.
    const std::size_t worst = text_.size() + 3 * (incoming + carry_.size());
    if (worst <= text_.capacity()) return;
    // A text that may grow large gets room for the most it may hold at once: memory is taken only
    // as it is written, and the text is never copied to grow. Where that much address space cannot
    // be had (a limit on it), the text grows as it comes instead.
    if (worst > largeText) {
        try {
            text_.reserve(std::max(worst, maxBytes_ + 3 * largeText));
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    text_.reserve(worst);
}

bool IncomingText::drop() {
    tooLarge_ = true;
    // Swapped, not assigned: an assignment would keep the buffer.
    std::string().swap(text_);
    carry_.clear();
    return false;
}

bool IncomingText::check() { return text_.size() <= maxBytes_ || drop(); }

bool IncomingText::append(std::string_view piece) {
    if (tooLarge_) return false;
    try {
        makeRoom(piece.size());
    } catch (const std::bad_alloc&) {
        // A text that cannot be held is not read.
        return drop();
    }
    if (encoding_ == Encoding::latin1) {
        appendLatin1(text_, piece);
        return check();
    }
    if (!carry_.empty()) {
        // A sequence needs at most three bytes more: settle the one the last piece cut short.
        std::string joined = carry_;
        joined.append(piece.substr(0, 3));
        const std::size_t taken = appendRepaired(text_, joined, false);
        if (taken < carry_.size()) {
            // Still cut short: the whole piece is in `joined`.
            carry_ = joined.substr(taken);
            return check();
        }
        piece.remove_prefix(taken - carry_.size());
        carry_.clear();
    }
    carry_ = piece.substr(appendRepaired(text_, piece, false));
    return check();
}

std::optional<std::string> IncomingText::finish() && {
    if (tooLarge_) return std::nullopt;
    if (!carry_.empty()) {
        appendRepaired(text_, carry_, true);
        carry_.clear();
        if (!check()) return std::nullopt;
    }
    return std::move(text_);
}

}  // namespace vx::pasteboard
