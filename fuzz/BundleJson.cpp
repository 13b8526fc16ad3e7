// The bundle's JSON files: Info.json and every <language>.lproj string table. A file reads as the document
// a reference parse (nlohmann-json without exceptions) gives, or as none when that parse refuses it; a
// table answers exactly its text entries, and a broken one reads as empty instead of ending the program.

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "FuzzTarget.hpp"
#include "bundle/Bundle.hpp"

namespace {

struct Folder {
    std::filesystem::path path;
    Folder() {
        char pattern[] = "/tmp/vx-fuzz-bundle-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        path = pattern;
        std::filesystem::create_directory(path / "en.lproj");
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

VX_FUZZ_TARGET(bundle_json) {
    static const Folder folder;
    const std::filesystem::path table = folder.path / "en.lproj" / "Localizable.json";
    {
        std::ofstream file(table, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
    const nlohmann::json reference = nlohmann::json::parse(input.begin(), input.end(), nullptr, false);
    std::string whyNot;
    const std::optional<nlohmann::json> read = vx::readJSONFile(table, &whyNot);
    vx::fuzz::check(read.has_value() == !reference.is_discarded(), "the file reader and the reference parse disagree");
    if (read) {
        vx::fuzz::check(*read == reference, "the file reads as another document than the reference's");
    } else {
        vx::fuzz::check(whyNot.starts_with("malformed"), "a file that does not parse is not called malformed");
    }

    // The same file as a string table, looked up the way every text of the program is.
    const vx::Bundle bundle(folder.path);
    if (read && read->is_object()) {
        for (const auto& [key, value] : read->items()) {
            const std::optional<std::string_view> entry = bundle.localizedEntry(key, "Localizable");
            if (value.is_string()) {
                vx::fuzz::check(entry && *entry == value.get_ref<const std::string&>(), "a text entry is not looked up");
            } else {
                vx::fuzz::check(!entry, "an entry that is no text is looked up");
            }
        }
    } else {
        vx::fuzz::check(!bundle.localizedEntry("", "Localizable") && !bundle.localizedEntry("a", "Localizable"),
                        "a table that is not a JSON object has entries");
    }
}
