#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vx {

// Lays out texts that are already described. Formatters are immutable once built, so one
// object may serve any number of describers and threads.
class PrettyFormatterProtocol {
public:
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    using Elements = std::vector<std::pair<std::optional<std::string>, std::string>>;

    virtual ~PrettyFormatterProtocol() = default;
    virtual std::string formatCollection(const std::vector<std::string>& items) const = 0;
    virtual std::string formatDictionary(const Pairs& pairs) const = 0;
    virtual std::string formatTuple(const Elements& elements) const = 0;
    virtual std::string formatObject(std::string_view typeName, const Pairs& fields) const = 0;
};

// Texts in Unicode scalar order after canonical normalisation (NFC), the order in which
// dictionary entries and set elements print.
std::vector<std::string> canonicallySorted(std::vector<std::string> texts);

// Indents every non-empty line of `text` by `size` spaces; empty lines disappear.
std::string indentText(std::string_view text, std::ptrdiff_t size);

class SinglelineFormatter final : public PrettyFormatterProtocol {
public:
    std::string formatCollection(const std::vector<std::string>& items) const override;
    std::string formatDictionary(const Pairs& pairs) const override;
    std::string formatTuple(const Elements& elements) const override;
    std::string formatObject(std::string_view typeName, const Pairs& fields) const override;
};

// A negative size counts as zero.
class MultilineFormatter final : public PrettyFormatterProtocol {
public:
    explicit MultilineFormatter(std::ptrdiff_t indentSize);
    std::ptrdiff_t indentSize() const { return indentSize_; }

    std::string formatCollection(const std::vector<std::string>& items) const override;
    std::string formatDictionary(const Pairs& pairs) const override;
    std::string formatTuple(const Elements& elements) const override;
    std::string formatObject(std::string_view typeName, const Pairs& fields) const override;

private:
    std::ptrdiff_t indentSize_;
};

// Shows at most `maxLength` entries of a collection, dictionary or tuple, without a mark for the
// rest; objects show every field. Negative sizes count as zero.
class LimitedMultilineFormatter final : public PrettyFormatterProtocol {
public:
    LimitedMultilineFormatter(std::ptrdiff_t indentSize, std::ptrdiff_t maxLength);
    std::ptrdiff_t indentSize() const { return indentSize_; }
    std::ptrdiff_t maxLength() const { return maxLength_; }

    std::string formatCollection(const std::vector<std::string>& items) const override;
    std::string formatDictionary(const Pairs& pairs) const override;
    std::string formatTuple(const Elements& elements) const override;
    std::string formatObject(std::string_view typeName, const Pairs& fields) const override;

private:
    std::ptrdiff_t indentSize_;
    std::ptrdiff_t maxLength_;
};

// The choice of formatter.
class PrettyFormatter {
public:
    struct Multiline {
        std::ptrdiff_t indent;
    };
    struct LimitedMultiline {
        std::ptrdiff_t indent;
        std::ptrdiff_t maxLength;
    };
    struct Singleline {};
    using Value = std::variant<Multiline, LimitedMultiline, Singleline>;

    static PrettyFormatter multiline(std::ptrdiff_t indent) { return PrettyFormatter(Multiline{indent}); }
    static PrettyFormatter limitedMultiline(std::ptrdiff_t indent, std::ptrdiff_t maxLength) {
        return PrettyFormatter(LimitedMultiline{indent, maxLength});
    }
    static PrettyFormatter singleline() { return PrettyFormatter(Singleline{}); }

    const Value& value() const { return value_; }
    // A new formatter object of the matching class.
    std::shared_ptr<const PrettyFormatterProtocol> makeFormatter() const;

private:
    explicit PrettyFormatter(Value value) : value_(value) {}
    Value value_;
};

}  // namespace vx
