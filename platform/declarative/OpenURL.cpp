/*
 * Opens a link through the content's open-URL action, or through the desktop opener when there is
 * no action or it answers systemAction, using the URL the action returns, if any; in tests that
 * opener reports itself unimplemented.
 */
#include "declarative/OpenURL.hpp"

#include <QDesktopServices>
#include <QUrl>

#include "dependencies/Unimplemented.hpp"

namespace vx::declarative {

DefaultOpenURLKey::Value DefaultOpenURLKey::liveValue() {
    return [](const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };
}

DefaultOpenURLKey::Value DefaultOpenURLKey::testValue() {
    return deps::unimplemented<void(const std::string&)>("defaultOpenURL", deps::noResult);
}

void openURL(const OpenURLAction& action, const std::string& url) {
    const OpenURLResult result = action ? action(url) : OpenURLResult::systemAction();
    if (result.kind == OpenURLResult::Kind::systemAction) defaultOpenURL()(result.url.value_or(url));
}

}  // namespace vx::declarative
