/*
 * Parses an XML property list into a Value tree in one forward pass over the bytes. read() handles
 * the byte-order mark, the declaration and the prolog, and accepts the value either inside <plist>
 * or bare. value() then dispatches on the element name to the container readers, which recurse, or
 * to the leaf parsers, which take their content from text(). All methods share one cursor, at_,
 * and each leaves it just past what it consumed. Every failure throws ParseError with the offset
 * where the offending part starts.
 */
#include "plist/XmlReader.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "plist/Base64.hpp"
#include "unicode/Utf8.hpp"

namespace vx::plist {

namespace {

// Only these four bytes count as white space, as in XML.
bool isSpace(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Every byte from 0x80 up is accepted, so names in UTF-8 pass without being decoded.
bool isNameByte(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':' || c >= 0x80;
}

using unicode::appendUtf8;

// Serves one document only: at_ and valueCount_ carry across the recursive calls and are never
// reset.
class Reader {
public:
    // The reader keeps pointers into `bytes`, and Tag names are views into them, so the bytes must
    // outlive the reader.
    explicit Reader(std::span<const std::uint8_t> bytes) : data_(bytes.data()), size_(bytes.size()) {}

    Value read() {
        if (size_ > maxDocumentSize) {
            fail("document larger than 64 MiB", maxDocumentSize);
        }
        // A UTF-8 byte-order mark is skipped. The declaration is then looked for only directly
        // after the mark or at the very start.
        if (size_ >= 3 && data_[0] == 0xEF && data_[1] == 0xBB && data_[2] == 0xBF) {
            at_ = 3;
        }
        if (startsWith("<?xml")) {
            declaration();
        }
        // Only here, before the root, may a doctype appear.
        skipMisc(true);
        std::size_t tagAt = at_;
        Tag root = openTag();
        Value top;
        // A root other than <plist> is itself the value, so a bare <dict> document reads the same
        // as one wrapped in <plist>.
        if (root.name == "plist") {
            if (root.empty) {
                fail("<plist> holds no value", tagAt);
            }
            skipMisc(false);
            tagAt = at_;
            top = value(openTag(), tagAt, 0);
            skipMisc(false);
            closeTag("plist");
        } else {
            top = value(root, tagAt, 0);
        }
        skipMisc(false);
        // After the value, only white space, comments and processing instructions may follow.
        if (at_ != size_) {
            fail("content after the end of the property list", at_);
        }
        return top;
    }

private:
    // Its name is a view into the document bytes.
    struct Tag {
        std::string_view name;
        bool empty = false; // <name/>
    };

    // The offset is where the failing construct starts, not where the reader stopped.
    [[noreturn]] static void fail(const std::string& what, std::uint64_t offset) {
        throw ParseError(what, offset, "XML property list");
    }

    bool startsWith(std::string_view text) const {
        return size_ - at_ >= text.size() && std::memcmp(data_ + at_, text.data(), text.size()) == 0;
    }

    // Moves past `end`, which must come.
    void skipPast(std::string_view end, const char* what) {
        // On success at_ ends just past `end`; on failure the offset reported is where the search
        // began.
        const std::size_t start = at_;
        while (at_ < size_ && !startsWith(end)) {
            ++at_;
        }
        if (at_ == size_) {
            std::string message = "unterminated ";
            message += what;
            fail(message, start);
        }
        at_ += end.size();
    }

    // <?xml version="1.0" encoding="UTF-8"?>: only UTF-8 (or no encoding named) is read.
    void declaration() {
        const std::size_t start = at_;
        skipPast("?>", "XML declaration");
        const std::string_view text(reinterpret_cast<const char*>(data_ + start), at_ - start);
        // Any occurrence of the word counts, and the first quote after it opens the name.
        const std::size_t encoding = text.find("encoding");
        if (encoding == std::string_view::npos) {
            return;
        }
        std::size_t quote = text.find_first_of("\"'", encoding);
        if (quote == std::string_view::npos) {
            fail("malformed encoding in the XML declaration", start + encoding);
        }
        const std::size_t end = text.find(text[quote], quote + 1);
        if (end == std::string_view::npos) {
            fail("malformed encoding in the XML declaration", start + quote);
        }
        std::string name(text.substr(quote + 1, end - quote - 1));
        // ASCII upper-casing lets "utf-8" and "Utf8" through, while any other encoding name fails.
        for (char& c : name) {
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
        if (name != "UTF-8" && name != "UTF8") {
            fail("encoding " + name + " is not read (only UTF-8)", start + quote + 1);
        }
    }

    // White space, comments, processing instructions and (in the prolog only) a doctype.
    void skipMisc(bool prolog) {
        // Loops until none of the skippable constructs starts at the cursor, so they may come in
        // any number and order.
        for (;;) {
            while (at_ < size_ && isSpace(data_[at_])) {
                ++at_;
            }
            if (startsWith("<!--")) {
                skipPast("-->", "comment");
            } else if (startsWith("<?")) {
                skipPast("?>", "processing instruction");
            } else if (prolog && startsWith("<!DOCTYPE")) {
                doctype();
            } else {
                return;
            }
        }
    }

    // Skipped whole, internal subset too: its declarations are never used.
    void doctype() {
        const std::size_t start = at_;
        bool inSubset = false;
        char quote = 0;
        // Starts past the nine bytes of "<!DOCTYPE". A '>' inside quotes or inside the bracketed
        // internal subset does not end the doctype.
        for (at_ += 9; at_ < size_; ++at_) {
            const char c = static_cast<char>(data_[at_]);
            if (quote != 0) {
                quote = c == quote ? 0 : quote;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                inSubset = true;
            } else if (c == ']') {
                inSubset = false;
            } else if (c == '>' && !inSubset) {
                ++at_;
                return;
            }
        }
        fail("unterminated doctype", start);
    }

    std::string_view name() {
        const std::size_t start = at_;
        while (at_ < size_ && isNameByte(data_[at_])) {
            ++at_;
        }
        if (at_ == start) {
            fail("an element name was expected", start);
        }
        return {reinterpret_cast<const char*>(data_ + start), at_ - start};
    }

    // An opening tag, its attributes skipped.
    Tag openTag() {
        // An end tag here means a value was expected but its container closed.
        const std::size_t start = at_;
        if (at_ >= size_ || data_[at_] != '<' || startsWith("</")) {
            fail(at_ >= size_ ? "a value was expected before the end" : "a value was expected", start);
        }
        ++at_;
        Tag tag{name()};
        char quote = 0;
        // Attributes are skipped unread. Quotes are tracked so that a '>' inside an attribute
        // value does not end the tag. Example: in <dict a="x>y"/> the quoted '>' is skipped and
        // the tag ends at the last one, which follows '/', so the tag is empty.
        for (; at_ < size_; ++at_) {
            const char c = static_cast<char>(data_[at_]);
            if (quote != 0) {
                quote = c == quote ? 0 : quote;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                tag.empty = data_[at_ - 1] == '/';
                ++at_;
                return tag;
            } else if (c == '<') {
                break;
            }
        }
        fail("unterminated tag <" + std::string(tag.name) + ">", start);
    }

    void closeTag(std::string_view expected) {
        const std::size_t start = at_;
        if (!startsWith("</")) {
            fail("</" + std::string(expected) + "> was expected", start);
        }
        at_ += 2;
        const std::string_view found = name();
        // White space is allowed between the name and '>', but not directly after '</'.
        while (at_ < size_ && isSpace(data_[at_])) {
            ++at_;
        }
        if (found != expected || at_ >= size_ || data_[at_] != '>') {
            fail("</" + std::string(expected) + "> was expected", start);
        }
        ++at_;
    }

    // Keys count as well, and the count runs over the whole document, not per container.
    void countValue(std::size_t at) {
        if (++valueCount_ > maxValueCount) {
            fail("more than 1000000 values", at);
        }
    }

    Value value(const Tag& tag, std::size_t at, std::size_t depth) {
        // Counted before dispatch, so each container counts once itself besides its children. `at`
        // is the offset of the opening tag and is used in every error about this value.
        countValue(at);
        const std::string_view name = tag.name;
        if (name == "dict") {
            return dictionary(tag, at, depth);
        }
        if (name == "array") {
            return array(tag, at, depth);
        }
        if (name == "true" || name == "false") {
            // <true></true> is accepted too, with only white space or comments inside.
            if (!tag.empty) {
                skipMisc(false);
                closeTag(name);
            }
            return Value(name == "true");
        }
        if (name == "string") {
            // String text is kept as written, white space included; the numeric and date leaves
            // are trimmed before they are parsed.
            return Value(text(tag, at));
        }
        if (name == "integer") {
            return integer(trimmed(text(tag, at)), at);
        }
        if (name == "real") {
            return real(trimmed(text(tag, at)), at);
        }
        if (name == "date") {
            return date(trimmed(text(tag, at)), at);
        }
        if (name == "data") {
            return data(text(tag, at), at);
        }
        fail("unknown element <" + std::string(name) + ">", at);
    }

    // The top value is at depth 0. The check runs before any child is read, so every container
    // level counts, empty ones included.
    void enter(std::size_t at, std::size_t depth) const {
        if (depth >= maxNesting) {
            fail("containers nested deeper than 512", at);
        }
    }

    Value array(const Tag& tag, std::size_t at, std::size_t depth) {
        enter(at, depth);
        Array array;
        if (tag.empty) {
            return Value(std::move(array));
        }
        for (;;) {
            skipMisc(false);
            // The array ends at any end tag, and closeTag then fails unless it is </array>.
            if (startsWith("</")) {
                closeTag("array");
                return Value(std::move(array));
            }
            const std::size_t elementAt = at_;
            const Tag element = openTag();
            array.push_back(value(element, elementAt, depth + 1));
        }
    }

    Value dictionary(const Tag& tag, std::size_t at, std::size_t depth) {
        enter(at, depth);
        Dictionary dictionary;
        if (tag.empty) {
            return Value(std::move(dictionary));
        }
        for (;;) {
            skipMisc(false);
            if (startsWith("</")) {
                closeTag("dict");
                return Value(std::move(dictionary));
            }
            const std::size_t keyAt = at_;
            const Tag key = openTag();
            if (key.name != "key") {
                fail("<key> was expected in a dictionary", keyAt);
            }
            countValue(keyAt);
            // Key text is decoded like a <string>, with references and CDATA included.
            std::string name = text(key, keyAt);
            skipMisc(false);
            const std::size_t valueAt = at_;
            if (startsWith("</")) {
                fail("the key has no value", valueAt);
            }
            const Tag element = openTag();
            // Of a repeated key the last value wins, as in the binary form.
            dictionary.set(std::move(name), value(element, valueAt, depth + 1));
        }
    }

    // The text of a leaf element up to its end tag: entities, character references and CDATA decoded,
    // comments dropped; it must be UTF-8.
    std::string text(const Tag& tag, std::size_t at) {
        std::string out;
        if (tag.empty) {
            return out;
        }
        for (;;) {
            if (at_ >= size_) {
                fail("unterminated <" + std::string(tag.name) + ">", at);
            }
            const std::uint8_t c = data_[at_];
            if (c == '<') {
                // CDATA content is taken literally: no references are decoded, but UTF-8 is still
                // checked and line ends are normalized.
                if (startsWith("<![CDATA[")) {
                    at_ += 9;
                    const std::size_t start = at_;
                    skipPast("]]>", "CDATA section");
                    appendChecked(out, start, at_ - 3);
                } else if (startsWith("<!--")) {
                    skipPast("-->", "comment");
                } else if (startsWith("</")) {
                    // The end tag must match this element's own name, so <string>x</key> fails.
                    closeTag(tag.name);
                    return out;
                } else {
                    fail("an element inside <" + std::string(tag.name) + ">", at_);
                }
            } else if (c == '&') {
                reference(out);
            } else {
                const std::size_t start = at_;
                while (at_ < size_ && data_[at_] != '<' && data_[at_] != '&') {
                    ++at_;
                }
                appendChecked(out, start, at_);
            }
        }
    }

    // Line ends are read as XML reads them: CR LF and a lone CR as LF.
    void appendChecked(std::string& out, std::size_t from, std::size_t to) const {
        // A first pass validates the whole range; the second pass only copies it, rewriting
        // carriage returns.
        for (std::size_t i = from; i < to;) {
            const auto sequence = unicode::decodeUtf8(data_ + i, to - i);
            if (sequence.kind != unicode::Utf8Sequence::Kind::valid) {
                fail("text is not valid UTF-8", i);
            }
            i += sequence.length;
        }
        const char* text = reinterpret_cast<const char*>(data_ + from);
        const std::size_t size = to - from;
        for (std::size_t i = 0; i < size;) {
            const void* found = std::memchr(text + i, '\r', size - i);
            const std::size_t cr = found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - text) : size;
            out.append(text + i, cr - i);
            if (cr == size) {
                break;
            }
            out.push_back('\n');
            // Example: "a\r\nb\rc" becomes "a\nb\nc". A CR followed by LF is skipped as one line
            // end, and a lone CR becomes LF.
            i = cr + 1 < size && text[cr + 1] == '\n' ? cr + 2 : cr + 1;
        }
    }

    void reference(std::string& out) {
        const std::size_t start = at_;
        std::size_t end = at_ + 1;
        // Looks for ';' at most 13 bytes past '&', so an entity body is at most 12 bytes; a longer
        // one fails as having no ';'.
        while (end < size_ && end - start <= 12 && data_[end] != ';') {
            ++end;
        }
        if (end >= size_ || data_[end] != ';') {
            fail("an entity reference without its ';'", start);
        }
        const std::string_view body(reinterpret_cast<const char*>(data_ + start + 1), end - start - 1);
        at_ = end + 1;
        static constexpr std::pair<std::string_view, char> named[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& [entity, character] : named) {
            if (body == entity) {
                out.push_back(character);
                return;
            }
        }
        std::uint32_t code = 0;
        // Only a lower-case 'x' marks hexadecimal, so "&#X41;" fails as an unknown entity.
        // Example: "&#x41;" reads the digits "41" in base 16, giving code 65, and "&#65;" gives
        // the same.
        bool valid = body.size() >= 2 && body[0] == '#';
        if (valid) {
            const bool hex = body[1] == 'x';
            const std::string_view digits = body.substr(hex ? 2 : 1);
            // A value too large for 32 bits makes from_chars report an error, which also counts as
            // an unknown entity.
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            valid = !digits.empty() && error == std::errc() && end == digits.data() + digits.size() &&
                    digits[0] != '+' && digits[0] != '-';
        }
        if (!valid) {
            fail("unknown entity &" + std::string(body) + ";", start);
        }
        // NUL, surrogates and values past the Unicode range name no character and are refused.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            fail("character reference to no character", start);
        }
        appendUtf8(out, code);
    }

    // Returns a view into `text`. The callers pass the temporary from text(), which lives until
    // the end of their full expression.
    static std::string_view trimmed(const std::string& text) {
        std::size_t from = 0;
        std::size_t to = text.size();
        while (from < to && isSpace(static_cast<std::uint8_t>(text[from]))) ++from;
        while (to > from && isSpace(static_cast<std::uint8_t>(text[to - 1]))) --to;
        return std::string_view(text).substr(from, to - from);
    }

    // -2^63 ... 2^64-1, the range of the binary form.
    static Value integer(std::string_view text, std::size_t at) {
        // The sign is read here because from_chars into an unsigned type takes none; a second sign
        // is caught below as not a number.
        const bool negative = !text.empty() && text[0] == '-';
        if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
            text.remove_prefix(1);
        }
        int base = 10;
        // The 0x prefix needs a digit after it: "0x" alone is read in base 10 and fails at the
        // 'x'.
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            base = 16;
            text.remove_prefix(2);
        }
        std::uint64_t magnitude = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
        // The form is checked before the range, so a long run of valid digits reports the range
        // error, not a parse error.
        if (text.empty() || text[0] == '+' || text[0] == '-' || end != text.data() + text.size()) {
            fail("<integer> is not a number", at);
        }
        // Negative values reach down to 2^63 in magnitude, and positive ones up to 2^64-1, which
        // Value stores unsigned only above INT64_MAX.
        if (error != std::errc() || (negative && magnitude > (std::uint64_t{1} << 63))) {
            fail("<integer> outside the 64-bit range", at);
        }
        if (!negative) {
            return Value(magnitude);
        }
        // -2^63 is built directly because negating 2^63 as int64 would overflow. Example: "-0x10"
        // gives magnitude 16 and then -16.
        return Value(magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                            : -static_cast<std::int64_t>(magnitude));
    }

    static Value real(std::string_view text, std::size_t at) {
        bool negative = false;
        // The sign is stripped by hand so that a leading '+' is accepted, which from_chars alone
        // refuses. Applying the sign afterwards turns "-0" into -0.0.
        if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
            negative = text[0] == '-';
            text.remove_prefix(1);
        }
        double number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (text.empty() || text[0] == '+' || text[0] == '-' || end != text.data() + text.size() ||
            (error != std::errc() && error != std::errc::result_out_of_range)) {
            fail("<real> is not a number", at);
        }
        // Example: "1e400" has decimal exponent 400 and becomes infinity, "1e-400" becomes 0.0,
        // and "-1e-400" becomes -0.0.
        if (error == std::errc::result_out_of_range) {
            // from_chars leaves the value alone then: an overflow is infinite, an underflow zero.
            number = decimalExponent(text) >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
        }
        return Value(negative ? -number : number);
    }

    // The power of ten of the first significant digit of a decimal number without its sign ("0.05" gives -2,
    // "120e-5" gives -3), held within +-2^40 so that no exponent overflows; 0 when no digit is significant.
    static std::int64_t decimalExponent(std::string_view text) {
        constexpr std::int64_t bound = std::int64_t{1} << 40;
        const std::size_t e = std::min(text.find_first_of("eE"), text.size());
        const std::string_view mantissa = text.substr(0, e);
        const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
        const std::size_t first = mantissa.find_first_of("123456789");
        if (first == std::string_view::npos) {
            return 0;
        }
        // Example: for "12.5" the first significant digit lies one place before the point, giving
        // 1; for "0.05" it lies two places after, giving -2.
        std::int64_t exponent = first < point ? static_cast<std::int64_t>(point - first) - 1
                                              : -static_cast<std::int64_t>(first - point);
        std::string_view written = e < text.size() ? text.substr(e + 1) : std::string_view();
        const bool down = !written.empty() && written[0] == '-';
        if (!written.empty() && (written[0] == '-' || written[0] == '+')) {
            written.remove_prefix(1);
        }
        std::int64_t power = 0;
        for (const char digit : written) {
            // The running power is clamped at each digit, so an exponent written with hundreds of
            // digits stays bounded.
            power = std::min(bound, power * 10 + (digit - '0'));
        }
        exponent += down ? -power : power;
        return std::clamp(exponent, -bound, bound);
    }

    // YYYY[-MM[-DD[THH[:MM[:SS]]]]]Z, as written in UTC.
    static Value date(std::string_view text, std::size_t at) {
        // Each field must have exactly `count` digits; running out of text or meeting a non-digit
        // fails.
        const auto digits = [&](std::size_t from, std::size_t count) -> unsigned {
            unsigned value = 0;
            for (std::size_t i = from; i < from + count; ++i) {
                if (i >= text.size() || text[i] < '0' || text[i] > '9') {
                    fail("<date> is not YYYY-MM-DDTHH:MM:SSZ", at);
                }
                value = value * 10 + static_cast<unsigned>(text[i] - '0');
            }
            return value;
        };
        // Missing parts default to month 1, day 1 and midnight, so a year alone followed by Z
        // names the first instant of that year.
        unsigned parts[6] = {0, 1, 1, 0, 0, 0};
        static constexpr char separators[] = {'-', '-', 'T', ':', ':'};
        parts[0] = digits(0, 4);
        std::size_t i = 4;
        // Each further part must start with its own separator and hold two digits. The loop stops
        // at the first separator that does not match, leaving i just past the last part read.
        for (std::size_t part = 1; part < 6 && i < text.size() && text[i] == separators[part - 1]; ++part) {
            parts[part] = digits(i + 1, 2);
            i += 3;
        }
        // Exactly one 'Z' must follow, with nothing after it. Example: "YYYY-MMZ" leaves i at 7,
        // where the Z is the eighth and last byte.
        if (i + 1 != text.size() || text[i] != 'Z') {
            fail("<date> is not YYYY-MM-DDTHH:MM:SSZ", at);
        }
        namespace chrono = std::chrono;
        const chrono::year_month_day civil{chrono::year(static_cast<int>(parts[0])), chrono::month(parts[1]),
                                           chrono::day(parts[2])};
        // civil.ok() rejects month 13 or a 30th of February, and second 60 is refused, so leap
        // seconds are not read.
        if (!civil.ok() || parts[3] > 23 || parts[4] > 59 || parts[5] > 59) {
            fail("<date> names no moment", at);
        }
        // Days before the reference day count negative, so earlier instants give negative seconds.
        // Example: one day and one second after the reference instant gives 86401.
        const std::int64_t days =
            (chrono::sys_days(civil) - chrono::sys_days(chrono::year(2001) / chrono::January / 1)).count();
        const std::int64_t seconds = days * 86400 + parts[3] * 3600 + parts[4] * 60 + parts[5];
        return Value(Date{static_cast<double>(seconds)});
    }

    static Value data(const std::string& text, std::size_t at) {
        // When the base64 decoder gives none, that becomes a parse error at the <data> tag.
        std::optional<Data> bytes = decodeBase64(text, true);
        if (!bytes) {
            fail("<data> is not base64", at);
        }
        return Value(std::move(*bytes));
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::size_t valueCount_ = 0;
};

} // namespace

// Each call builds a fresh Reader, so the cursor and value count never carry between documents.
Value readXml(std::span<const std::uint8_t> bytes) { return Reader(bytes).read(); }

} // namespace vx::plist
