#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "defaults/DomainStore.hpp"

namespace vx::defaults {

// A suite kept in ${XDG_CONFIG_HOME:-$HOME/.config}/preferences/<suite>.plist, a bplist00 dictionary of
// mode 0600 in a directory of mode 0700. Every change rewrites the file: a temporary file beside it, fsync,
// rename, fsync of the directory. A write that fails keeps the value in this process for the next write and
// says so in one line on stderr; a file that does not load is kept aside, and one that cannot be read is
// never replaced.
class FileUserDefaults final : public DomainStore {
public:
    // One object per suite and process while it lives. A suite name is [A-Za-z0-9._-], without a leading
    // dot, at most 200 bytes; any other name throws std::invalid_argument.
    static std::shared_ptr<FileUserDefaults> open(std::string_view suite);

    // The suite's file, resolved from the environment now. Throws std::invalid_argument as open() does.
    static std::string pathFor(std::string_view suite);

    const std::string& path() const { return path_; }

    ~FileUserDefaults() override;

private:
    struct Loaded;
    FileUserDefaults(std::string path, Loaded loaded);
    static Loaded load(const std::string& path);

    void persist(const plist::Dictionary& persistent) override;
    void writeFile(const plist::Dictionary& persistent);

    std::string path_;
    std::string directory_;
    // Why the file must not be replaced (it exists but could not be read or kept aside); empty when writable.
    std::string untouchable_;
    int directoryFd_ = -1;
};

} // namespace vx::defaults
