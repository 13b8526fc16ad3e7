/*
 * Looks up catalogue texts and formats them. Every Strings::format overload and constantText turns
 * its arguments into plain strings and ends in localizedText, which tries the bundle's translation
 * first and then the fallback, both through formatText. localized instead reads one unformatted
 * entry, from the language's folder when the bundle has one. Each FormatArgument is moved out
 * once, so a call consumes its arguments.
 */
#include "Assets/LocalizedText.hpp"

#include <array>
#include <vector>

#include "Assets/TextFormatter.hpp"
#include "Assets/resource_bundle_accessor.hpp"

namespace vx {

namespace {

// The table that every Strings::format and constantText lookup reads.
constexpr std::string_view catalogueTable = "Localizable";

// Moves each argument out in order through its pointer, so the pointed-to arguments must live for
// the whole call; the fixed array lets the one- to three-argument overloads share this path
// without a vector.
template <std::size_t N>
std::string formatWith(std::array<FormatArgument*, N> arguments, std::string_view key, std::string_view fallback) {
    std::array<std::string, N> texts;
    for (std::size_t index = 0; index < N; ++index) {
        texts[index] = std::move(*arguments[index]).text();
    }
    return localizedText(catalogueTable, key, texts, fallback);
}

}  // namespace

std::string localizedText(std::string_view table, std::string_view key, std::span<const std::string> arguments,
                          std::string_view fallback) {
    // A missing entry and a translation that does not fit both fall through to the fallback; e.g.
    // "%1$@ of %3$@" with two arguments gives none from formatText.
    if (std::optional<std::string_view> translation = resourceBundle().localizedEntry(key, table)) {
        if (std::optional<std::string> text = formatText(*translation, arguments)) {
            return std::move(*text);
        }
    }
    // The catalogue's fallbacks fit their arguments (the generator checks them); one handed in that does not
    // comes back as it stands.
    if (std::optional<std::string> text = formatText(fallback, arguments)) {
        return std::move(*text);
    }
    // Reached only when the fallback does not fit either: it comes back raw, placeholders
    // included.
    return std::string(fallback);
}

std::string localized(std::string_view key, std::string_view language, std::optional<std::string_view> value,
                      std::optional<std::string_view> table) {
    const Bundle& bundle = resourceBundle();
    const Bundle* folder = bundle.localizationBundle(language);
    return (folder != nullptr ? *folder : bundle).localizedString(key, value, table);
}

namespace Strings {

std::string format(FormatArgument first, std::string_view key, std::string_view fallback) {
    return formatWith<1>({&first}, key, fallback);
}

std::string format(FormatArgument first, FormatArgument second, std::string_view key, std::string_view fallback) {
    return formatWith<2>({&first, &second}, key, fallback);
}

std::string format(FormatArgument first, FormatArgument second, FormatArgument third, std::string_view key,
                   std::string_view fallback) {
    return formatWith<3>({&first, &second, &third}, key, fallback);
}

// For more than three arguments: the same steps as formatWith, with a vector in place of the
// array.
std::string format(std::span<FormatArgument> arguments, std::string_view key, std::string_view fallback) {
    std::vector<std::string> texts;
    texts.reserve(arguments.size());
    for (FormatArgument& argument : arguments) {
        texts.push_back(std::move(argument).text());
    }
    return localizedText(catalogueTable, key, texts, fallback);
}

}  // namespace Strings

namespace assets {

std::string constantText(std::string_view key, std::string_view fallback) {
    // With no arguments the text still goes through formatText, so "%%" becomes "%" and any
    // placeholder makes the text unfit.
    return localizedText(catalogueTable, key, {}, fallback);
}

}  // namespace assets

}  // namespace vx
