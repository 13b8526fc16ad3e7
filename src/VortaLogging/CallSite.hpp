#pragma once

#include <source_location>
#include <string_view>

namespace vx {

// A text that lives as long as the program, so a queued record points to it instead of
// copying it: a literal, or the calling function's name.
class StaticText {
public:
    consteval StaticText(const char* text) noexcept : text_(text) {}

    static constexpr StaticText callerFunction(std::source_location where = std::source_location::current()) noexcept {
        return StaticText(where.function_name(), Unchecked{});
    }

    constexpr std::string_view view() const noexcept { return text_; }

private:
    struct Unchecked {};
    constexpr StaticText(const char* text, Unchecked) noexcept : text_(text) {}

    const char* text_;
};

// The part of a compiler's source path that names the module: what follows the last
// "src/", "platform/" or "tools/" folder ("VortaLogging/LogOutputStream.cpp"); the whole
// path when it has none of them.
constexpr std::string_view fileIdOf(std::string_view path) noexcept {
    std::string_view id = path;
    std::size_t best = 0;
    bool found = false;
    for (std::string_view folder : {std::string_view("src/"), std::string_view("platform/"), std::string_view("tools/")}) {
        for (std::size_t at = path.find(folder); at != std::string_view::npos; at = path.find(folder, at + 1)) {
            if (at != 0 && path[at - 1] != '/') continue;
            if (!found || at + folder.size() > best) {
                best = at + folder.size();
                found = true;
            }
        }
    }
    if (found) id = path.substr(best);
    return id;
}

// The `file` of a log call. By default the caller's own file, named by its module
// ("Module/File.cpp", see fileIdOf); the path is cut only when the record is delivered,
// so the call itself does no work for it. A literal given instead is taken as it is.
class SourceFile {
public:
    consteval SourceFile(const char* file) noexcept : text_(file), fromCaller_(false) {}

    static constexpr SourceFile caller(std::source_location where = std::source_location::current()) noexcept {
        return SourceFile(where.file_name(), true);
    }

    constexpr std::string_view id() const noexcept { return fromCaller_ ? fileIdOf(text_) : std::string_view(text_); }

private:
    constexpr SourceFile(const char* path, bool fromCaller) noexcept : text_(path), fromCaller_(fromCaller) {}

    const char* text_;
    bool fromCaller_;
};

}  // namespace vx
