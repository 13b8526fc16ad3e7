#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vx::test {

// One member of a ZIP archive a test writes itself, stored without compression unless
// `deflated`.
struct ZipMember {
    std::string name;
    std::string data;
    std::uint32_t mode = S_IFREG | 0644;
    bool utf8Flag = false;
    bool badCrc = false;
    bool deflated = false;
};

ZipMember folderMember(std::string name);
ZipMember linkMember(std::string name, std::string target);

// The bytes of a ZIP archive of `members`, made on Unix so that their modes count.
std::string zipArchive(const std::vector<ZipMember>& members);

// Every item below `root` by relative path: folders as "path/" with "", files with their
// contents, links with "-> target". Empty when nothing is at `root`.
std::map<std::string, std::string> tree(const std::filesystem::path& root);

}  // namespace vx::test
