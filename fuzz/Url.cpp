// URLs: a text is accepted exactly as it stands, and every URL made from an accepted one (a path component
// or an extension appended, the last component deleted, a reference resolved against it) is itself text
// that parses, with the scheme and authority it had: an append never turns a path into a scheme.

#include <optional>
#include <string>

#include "FuzzTarget.hpp"
#include "url/URL.hpp"

namespace {

struct Split {
    std::string scheme;
    std::string host;
    bool hasAuthority = false;
};

Split split(const vx::URL& url) {
    const std::string& text = url.absoluteString();
    Split out{url.scheme(), url.host(), false};
    const std::size_t afterScheme = out.scheme.empty() ? 0 : out.scheme.size() + 1;
    out.hasAuthority = text.compare(afterScheme, 2, "//") == 0;
    return out;
}

void checkDerived(const vx::URL& from, const vx::URL& derived, const char* how) {
    const std::optional<vx::URL> again = vx::URL::fromString(derived.absoluteString());
    if (!again) {
        vx::fuzz::broken(std::string(how) + " gives text that does not parse: " + derived.absoluteString());
    }
    const Split before = split(from);
    const Split after = split(*again);
    if (before.scheme != after.scheme || before.hasAuthority != after.hasAuthority || before.host != after.host) {
        vx::fuzz::broken(std::string(how) + " changes the scheme or authority: " + from.absoluteString() + " -> " +
                         derived.absoluteString());
    }
}

}  // namespace

VX_FUZZ_TARGET(url) {
    vx::fuzz::Bytes bytes(input);
    const std::uint8_t flags = bytes.take<std::uint8_t>();
    const std::string component = bytes.text(32);
    const std::string reference = bytes.text(64);
    const auto rest = bytes.rest();
    const std::string text(reinterpret_cast<const char*>(rest.data()), rest.size());

    const std::optional<vx::URL> url = vx::URL::fromString(text);
    if (!url) {
        return;
    }
    vx::fuzz::check(url->absoluteString() == text, "an accepted URL is not kept as its text");
    (void)url->path();
    (void)url->query();
    (void)url->fragment();
    (void)url->pathExtension();
    // File URLs look at the disk to decide about a trailing "/", which a fuzzer must not depend on.
    if (!url->isFileURL() || (flags & 1)) {
        checkDerived(*url, url->appendingPathComponent(component, (flags & 2) != 0), "appending a path component");
    }
    checkDerived(*url, url->appendingPathExtension(component), "appending a path extension");
    checkDerived(*url, url->deletingLastPathComponent(), "deleting the last path component");
    if (!url->scheme().empty()) {
        if (const std::optional<vx::URL> resolved = vx::URL::fromString(reference, *url)) {
            vx::fuzz::check(vx::URL::fromString(resolved->absoluteString()).has_value(),
                            "a resolved reference does not parse");
        }
    }
}
