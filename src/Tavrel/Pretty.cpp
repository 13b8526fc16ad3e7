#include "Tavrel/Pretty.hpp"

#include <cstdio>
#include <memory>
#include <mutex>

#include <unicode/timezone.h>

#include "Tavrel/PrettyDescriber.hpp"
#include "system_log/SystemLog.hpp"

namespace vx {

namespace {

// The zone the process is in now. ICU's default zone is fixed at its first use and would
// miss a later change of TZ; detecting the host's zone follows it. Detection works in ICU's
// static buffers and the C library's zone globals, so one thread at a time.
std::shared_ptr<const icu::TimeZone> currentTimeZone() {
    static std::mutex* detecting = new std::mutex;
    std::lock_guard lock(*detecting);
    return std::shared_ptr<const icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
}

std::string describeAll(const Pretty::Values& values, std::string_view separator, bool debug,
                        const PrettyFormatter& formatter) {
    std::string text;
    bool first = true;
    for (const auto& value : values) {
        if (!first) text.append(separator);
        first = false;
        PrettyDescriber describer =
            makeDescriber(formatter, currentTimeZone(), std::make_shared<const DefaultMirrorProvider>());
        text += describer.describeValue(value, debug);
    }
    return text;
}

// A standard stream as a text output stream, so both kinds of stream are written alike.
struct StandardStream {
    std::ostream& stream;
    void write(std::string_view text) const { stream << text; }
};

}  // namespace

Pretty::Option Pretty::GlobalOption::get() const {
    std::lock_guard lock(mutex_);
    return value_;
}

void Pretty::GlobalOption::set(Option option) {
    std::lock_guard lock(mutex_);
    value_ = std::move(option);
}

void Pretty::GlobalOption::setPrefix(std::optional<std::string> prefix) {
    std::lock_guard lock(mutex_);
    value_.prefix = std::move(prefix);
}

void Pretty::GlobalOption::setIndentSize(std::ptrdiff_t indentSize) {
    std::lock_guard lock(mutex_);
    value_.indentSize = indentSize;
}

void Pretty::GlobalOption::setOutputStrategy(Option::OutputStrategy outputStrategy) {
    std::lock_guard lock(mutex_);
    value_.outputStrategy = outputStrategy;
}

std::string Pretty::makeHeader(const std::optional<std::string>& prefix, const std::optional<std::string>& label,
                               HeaderForm form) {
    const bool multiline = form == HeaderForm::multiline;
    std::string header;
    if (prefix) {
        header = *prefix;
        header += label ? " " : (multiline ? "\n" : " ");
    }
    if (label) {
        header += *label;
        header += multiline ? ":\n" : ": ";
    }
    return header;
}

std::string Pretty::prettyString(const std::optional<std::string>& label, const Values& values,
                                 std::string_view separator, const std::optional<std::string>& prefix, bool debug) {
    return makeHeader(prefix, label, HeaderForm::singleline) +
           describeAll(values, separator, debug, PrettyFormatter::singleline());
}

std::string Pretty::multilineString(const std::optional<std::string>& label, const Values& values,
                                    std::string_view separator, const Option& option, bool debug) {
    return makeHeader(option.prefix, label, HeaderForm::multiline) +
           describeAll(values, separator, debug, PrettyFormatter::multiline(option.indentSize));
}

void Pretty::writeOutput(std::string_view text, Option::OutputStrategy strategy) {
    if (strategy == Option::OutputStrategy::osLog) {
        system_log::systemLog()->write(text);
        return;
    }
    std::string line(text);
    line += '\n';
    // One locked write, as the describer's error reports are, so prints from several
    // threads never interleave.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void Pretty::print(const std::optional<std::string>& label, const Values& values, std::string_view separator,
                   const Option& option) {
    writeOutput(prettyString(label, values, separator, option.prefix, false), option.outputStrategy);
}

void Pretty::printDebug(const std::optional<std::string>& label, const Values& values, std::string_view separator,
                        const Option& option) {
    writeOutput(prettyString(label, values, separator, option.prefix, true), option.outputStrategy);
}

void Pretty::printMultiline(const std::optional<std::string>& label, const Values& values,
                            std::string_view separator, const Option& option) {
    writeOutput(multilineString(label, values, separator, option, false), option.outputStrategy);
}

void Pretty::printMultilineDebug(const std::optional<std::string>& label, const Values& values,
                                 std::string_view separator, const Option& option) {
    writeOutput(multilineString(label, values, separator, option, true), option.outputStrategy);
}

void Pretty::print(const std::optional<std::string>& label, const Values& values, std::string_view separator,
                   const Option& option, std::ostream& stream) {
    print(label, values, separator, option, StandardStream{stream});
}

void Pretty::printDebug(const std::optional<std::string>& label, const Values& values, std::string_view separator,
                        const Option& option, std::ostream& stream) {
    printDebug(label, values, separator, option, StandardStream{stream});
}

void Pretty::printMultiline(const std::optional<std::string>& label, const Values& values,
                            std::string_view separator, const Option& option, std::ostream& stream) {
    printMultiline(label, values, separator, option, StandardStream{stream});
}

void Pretty::printMultilineDebug(const std::optional<std::string>& label, const Values& values,
                                 std::string_view separator, const Option& option, std::ostream& stream) {
    printMultilineDebug(label, values, separator, option, StandardStream{stream});
}

void Pretty::printShorthand(const Shorthand& target, const reflection::AnyValue& value) {
    const Option option = globalOption.get();
    const Values values{value};
    // One value: the separator never shows.
    std::string text = target.multiline ? multilineString(target.label, values, " ", option, target.debug)
                                        : prettyString(target.label, values, " ", option.prefix, target.debug);
    writeOutput(text, option.outputStrategy);
}

}  // namespace vx
