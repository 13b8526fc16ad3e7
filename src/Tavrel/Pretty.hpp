#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "reflection/AnyValue.hpp"
#include "text_stream/TextOutputStream.hpp"

namespace vx {

// The printer's entry points: one or more values on one line or over several lines, plain or
// debug, to standard output, to the system log or into a caller's text stream. Values are
// described with the default mirror provider, so nothing printed here is redacted.
class Pretty {
public:
    using Values = std::vector<reflection::AnyValue>;

    struct Option {
        enum class OutputStrategy { osLog, print };

        std::optional<std::string> prefix;  // put in front of the printed text
        std::ptrdiff_t indentSize = 4;      // of the multi-line layout
        OutputStrategy outputStrategy = OutputStrategy::print;

        friend bool operator==(const Option&, const Option&) = default;
    };

    // The process-wide option of the shorthand prints. Read and replaced from any thread:
    // every read is one whole option.
    class GlobalOption {
    public:
        constexpr GlobalOption() = default;
        GlobalOption(const GlobalOption&) = delete;
        GlobalOption& operator=(const GlobalOption&) = delete;

        Option get() const;
        operator Option() const { return get(); }  // NOLINT: reads as the option it holds
        void set(Option option);
        GlobalOption& operator=(Option option) {
            set(std::move(option));
            return *this;
        }
        void setPrefix(std::optional<std::string> prefix);
        void setIndentSize(std::ptrdiff_t indentSize);
        void setOutputStrategy(Option::OutputStrategy outputStrategy);

    private:
        mutable std::mutex mutex_;
        Option value_;
    };
    static GlobalOption globalOption;

    // Where the label and prefix stand: ahead of a one-line text or on lines of their own.
    enum class HeaderForm { singleline, multiline };
    static std::string makeHeader(const std::optional<std::string>& prefix, const std::optional<std::string>& label,
                                  HeaderForm form);

    // The one-line text of `values`, without writing it.
    static std::string prettyString(const std::optional<std::string>& label, const Values& values,
                                    std::string_view separator, const std::optional<std::string>& prefix,
                                    bool debug);
    // The multi-line text of `values`, laid out with `indentSize`.
    static std::string multilineString(const std::optional<std::string>& label, const Values& values,
                                       std::string_view separator, const Option& option, bool debug);

    // `text` to standard output (with a line break, in one write) or as one system-log entry.
    static void writeOutput(std::string_view text, Option::OutputStrategy strategy);

    static void print(const std::optional<std::string>& label, const Values& values, std::string_view separator,
                      const Option& option);
    static void printDebug(const std::optional<std::string>& label, const Values& values,
                           std::string_view separator, const Option& option);
    static void printMultiline(const std::optional<std::string>& label, const Values& values,
                               std::string_view separator, const Option& option);
    static void printMultilineDebug(const std::optional<std::string>& label, const Values& values,
                                    std::string_view separator, const Option& option);

    // Stream forms: the text, then "\n", as two writes into the caller's stream, whatever the
    // option's output strategy. A log stream thus makes one record of each print.
    template <class Stream>
        requires TextOutputStream<std::remove_reference_t<Stream>>
    static void print(const std::optional<std::string>& label, const Values& values, std::string_view separator,
                      const Option& option, Stream&& stream) {
        writeLine(stream, prettyString(label, values, separator, option.prefix, false));
    }
    template <class Stream>
        requires TextOutputStream<std::remove_reference_t<Stream>>
    static void printDebug(const std::optional<std::string>& label, const Values& values,
                           std::string_view separator, const Option& option, Stream&& stream) {
        writeLine(stream, prettyString(label, values, separator, option.prefix, true));
    }
    template <class Stream>
        requires TextOutputStream<std::remove_reference_t<Stream>>
    static void printMultiline(const std::optional<std::string>& label, const Values& values,
                               std::string_view separator, const Option& option, Stream&& stream) {
        writeLine(stream, multilineString(label, values, separator, option, false));
    }
    template <class Stream>
        requires TextOutputStream<std::remove_reference_t<Stream>>
    static void printMultilineDebug(const std::optional<std::string>& label, const Values& values,
                                    std::string_view separator, const Option& option, Stream&& stream) {
        writeLine(stream, multilineString(label, values, separator, option, true));
    }

    static void print(const std::optional<std::string>& label, const Values& values, std::string_view separator,
                      const Option& option, std::ostream& stream);
    static void printDebug(const std::optional<std::string>& label, const Values& values,
                           std::string_view separator, const Option& option, std::ostream& stream);
    static void printMultiline(const std::optional<std::string>& label, const Values& values,
                               std::string_view separator, const Option& option, std::ostream& stream);
    static void printMultilineDebug(const std::optional<std::string>& label, const Values& values,
                                    std::string_view separator, const Option& option, std::ostream& stream);

    // One value with the layout and mode of a shorthand kind, and everything else from one
    // copy of `globalOption` taken at the start.
    struct Shorthand {
        std::optional<std::string> label;
        bool multiline;
        bool debug;
    };
    static void printShorthand(const Shorthand& target, const reflection::AnyValue& value);

private:
    template <class Stream>
    static void writeLine(Stream& stream, const std::string& text) {
        stream.write(std::string_view(text));
        stream.write(std::string_view("\n"));
    }
};

inline constinit Pretty::GlobalOption Pretty::globalOption;

// The shorthand kinds: the layout (one line or several) and the mode (plain or debug) of a
// print of one value, with a label. Spelled `p << value` or `p("label") << value`.
struct P {
    std::string label;
    static constexpr bool multiline = false, debug = false;
};
struct PP {
    std::string label;
    static constexpr bool multiline = true, debug = false;
};
struct PD {
    std::string label;
    static constexpr bool multiline = false, debug = true;
};
struct PPD {
    std::string label;
    static constexpr bool multiline = true, debug = true;
};

template <class Kind>
concept ShorthandKind = std::same_as<Kind, P> || std::same_as<Kind, PP> || std::same_as<Kind, PD> ||
                        std::same_as<Kind, PPD>;

// A kind's constructor: called with a label it gives a value of the kind.
template <ShorthandKind Kind>
struct ShorthandConstant {
    Kind operator()(std::string label) const { return Kind{std::move(label)}; }
};

inline constexpr ShorthandConstant<P> p{};
inline constexpr ShorthandConstant<PP> pp{};
inline constexpr ShorthandConstant<PD> pd{};
inline constexpr ShorthandConstant<PPD> ppd{};

// Without a label.
template <ShorthandKind Kind>
void printShorthand(const ShorthandConstant<Kind>&, const reflection::AnyValue& value) {
    Pretty::printShorthand(Pretty::Shorthand{std::nullopt, Kind::multiline, Kind::debug}, value);
}
template <ShorthandKind Kind>
void printShorthand(const Kind& target, const reflection::AnyValue& value) {
    Pretty::printShorthand(Pretty::Shorthand{target.label, Kind::multiline, Kind::debug}, value);
}

template <ShorthandKind Kind>
void operator<<(const ShorthandConstant<Kind>& target, const reflection::AnyValue& value) {
    printShorthand(target, value);
}
template <ShorthandKind Kind>
void operator<<(const Kind& target, const reflection::AnyValue& value) {
    printShorthand(target, value);
}

}  // namespace vx
