// Cookie archives: an archive is refused, or read as a cookie that archives again ("accepted means
// writable"), to an archive that reads back as the same cookie, byte for byte the same when archived again.

#include "FuzzTarget.hpp"
#include "cookies/HTTPCookie.hpp"

VX_FUZZ_TARGET(cookies) {
    const vx::Data data(input.begin(), input.end());
    const std::optional<vx::HTTPCookie> cookie = vx::HTTPCookie::fromArchivedData(data);
    if (!cookie) {
        return;
    }
    const std::optional<vx::Data> archive = vx::archivedData(*cookie);
    vx::fuzz::check(archive.has_value(), "an accepted cookie cannot be archived");
    const std::optional<vx::HTTPCookie> back = vx::HTTPCookie::fromArchivedData(*archive);
    vx::fuzz::check(back == cookie, "an archived cookie reads back as another");
    vx::fuzz::check(vx::archivedData(*back) == archive, "archiving the cookie read back gives other bytes");
}
