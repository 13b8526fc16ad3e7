#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "Util/Extensions/CaseIterable.hpp"
#include "VXDependencies/UserDefaultsSerializable.hpp"
#include "plist/Coder.hpp"
#include "url/URL.hpp"

namespace vx {

// Where translated documents are saved: ask for each one, or always one folder. The folder is kept as the
// user chose it; whoever saves there checks it then.
class DocumentsDefaultFolder {
public:
    // Only for the coded form: {"state": raw value, "directoryURL": the folder}.
    enum class State : std::int64_t { askAlways = 0, directory = 1 };

    struct AskAlways {
        friend bool operator==(const AskAlways&, const AskAlways&) = default;
    };
    struct Directory {
        URL url;
        friend bool operator==(const Directory&, const Directory&) = default;
    };

    static DocumentsDefaultFolder askAlways() { return DocumentsDefaultFolder(AskAlways{}); }
    static DocumentsDefaultFolder directory(URL url) { return DocumentsDefaultFolder(Directory{std::move(url)}); }

    State state() const { return std::holds_alternative<AskAlways>(value_) ? State::askAlways : State::directory; }
    // The folder; none for askAlways.
    std::optional<URL> directoryURL() const {
        const Directory* folder = std::get_if<Directory>(&value_);
        return folder != nullptr ? std::optional<URL>(folder->url) : std::nullopt;
    }
    const std::variant<AskAlways, Directory>& value() const { return value_; }

    friend bool operator==(const DocumentsDefaultFolder&, const DocumentsDefaultFolder&) = default;

private:
    explicit DocumentsDefaultFolder(std::variant<AskAlways, Directory> value) : value_(std::move(value)) {}

    std::variant<AskAlways, Directory> value_;
};

template <>
struct CaseIterableTraits<DocumentsDefaultFolder::State> {
    static constexpr std::array<DocumentsDefaultFolder::State, 2> allCases() {
        return {DocumentsDefaultFolder::State::askAlways, DocumentsDefaultFolder::State::directory};
    }
};

}  // namespace vx

namespace vx::plist {

// "state" is the State's raw value; "directoryURL" is read only for a folder.
template <>
struct Coding<vx::DocumentsDefaultFolder> {
    static std::string typeName() { return "DocumentsDefaultFolder"; }
    static void encode(const vx::DocumentsDefaultFolder& folder, Encoder& encoder);
    static vx::DocumentsDefaultFolder decode(Decoder& decoder);
};

}  // namespace vx::plist

namespace vx {

template <>
struct UserDefaultsSerializableTraits<DocumentsDefaultFolder> : StoredAsCodedValue<DocumentsDefaultFolder> {};

}  // namespace vx

template <>
struct std::hash<vx::DocumentsDefaultFolder> {
    std::size_t operator()(const vx::DocumentsDefaultFolder& folder) const noexcept {
        const std::optional<vx::URL> url = folder.directoryURL();
        return url ? std::hash<vx::URL>{}(*url) * 31 + 1 : 0;
    }
};
