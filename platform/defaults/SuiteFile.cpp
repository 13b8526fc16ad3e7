/*
 * Turns a suite file's bytes into its dictionary, or into a reason it does not load, turning the
 * reader's parse errors and the writer's encoding errors into reasons.
 */
#include "defaults/SuiteFile.hpp"

#include "plist/BinaryReader.hpp"
#include "plist/BinaryWriter.hpp"
#include "plist/CodingError.hpp"
#include "plist/PropertyListReader.hpp"

namespace vx::defaults::detail {

LoadedSuite loadSuite(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return {std::nullopt, "empty"};
    }
    // Checked before parsing, so an oversized file is never parsed.
    if (bytes.size() > plist::maxDocumentSize) {
        return {std::nullopt, "larger than 64 MiB"};
    }
    try {
        plist::Value top = plist::readPropertyList(bytes);
        plist::Dictionary* dictionary = top.ifDictionary();
        if (dictionary == nullptr) {
            return {std::nullopt, "the top level is " + std::string(plist::kindName(top.kind())) + ", not a dictionary"};
        }
        // Encoded only as a test and the bytes thrown away; an EncodingError becomes the reason
        // below, so any suite returned can be written back.
        plist::writeBinary(*dictionary);
        return {std::move(*dictionary), {}};
    } catch (const plist::ParseError& error) {
        return {std::nullopt, error.what()};
    } catch (const plist::EncodingError& error) {
        return {std::nullopt, std::string("it could not be written back: ") + error.what()};
    }
}

} // namespace vx::defaults::detail
