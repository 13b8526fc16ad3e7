/*
 * View modifiers that tie content to its environment. A keyboard shortcut rides on a hidden button
 * behind the content. Links are routed through the environment's open-URL action. The hosting
 * window is read through a background widget. Alignment and typesetting follow a locale's writing
 * direction, and the content's frame is reported through a preference key that keeps the first
 * value.
 */
#include "Util/Controls/Ext+View+Environment.hpp"

#include <unicode/locid.h>

#include <QRectF>
#include <QWidget>
#include <memory>
#include <utility>

#include "Util/Extensions/Ext+Locale.hpp"
#include "declarative/Geometry.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "ui/FeatureLevel.hpp"
#include "ui/Window.hpp"

namespace vx {

using namespace declarative;

namespace {

// A view's frame; when several are reported in one pass the first one stays.
struct FramePreferenceKey {
    using Value = QRectF;
    // A zero rect built once, used when no frame has been reported.
    static QRectF defaultValue() {
        static const QRectF zero;
        return zero;
    }
    // The next value is never called or read, so the accumulated value stays the first frame
    // reported in the pass.
    static void reduce(QRectF&, const std::function<QRectF()>&) {}
};

// A representable whose widget reports its top-level window into the binding one main-queue turn
// after it is made.
class WindowAccessor final : public Representable {
public:
    explicit WindowAccessor(Binding<QPointer<ui::Window>> window) : window_(std::move(window)) {}

    QWidget* makeWidget(const Environment&) const override {
        auto* widget = new QWidget;
        // Placed by then; a widget gone meanwhile gives none.
        dispatch::DispatchQueue::main().async([widget = QPointer<QWidget>(widget), window = window_] {
            // The cast gives null when the top-level widget is not a ui::Window, so the binding
            // then gets an empty pointer as well.
            window.set(widget ? QPointer<ui::Window>(dynamic_cast<ui::Window*>(widget->window())) : QPointer<ui::Window>());
        });
        return widget;
    }

private:
    Binding<QPointer<ui::Window>> window_;
};

// The locale's language as a BCP 47 tag, with its script and region: "ar-SA", "und" for none.
std::string languageTag(const Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    // The base name drops keywords such as the calendar, so the tag carries only language, script
    // and region.
    const std::string tag = icu::Locale(locale.icuLocale().getBaseName()).toLanguageTag<std::string>(status);
    // An ICU failure or an empty tag falls back to "und".
    return U_SUCCESS(status) && !tag.empty() ? tag : "und";
}

}  // namespace

View keyboardShortcut(const View& content, const std::string& key, Qt::KeyboardModifiers modifiers, std::function<void()> action) {
    // Opacity 0 hides the button but keeps it in the stack, so its shortcut still fires.
    return ZStack({Button(View(), std::move(action)).opacity(0).keyboardShortcut(KeyboardShortcut{key, int(modifiers)}), content});
}

View handleOpenURL(const View& content, OpenURLAction handler) { return content.environment(&Environment::openURL, std::move(handler)); }

View readWindow(const View& content, Binding<QPointer<ui::Window>> window) {
    return content.background(representable(std::make_shared<WindowAccessor>(std::move(window))));
}

// Arabic content in an English interface: content right-to-left and interface not, so trailing.
// Hebrew in an Arabic interface: both right-to-left, so leading. English in Arabic: trailing.
HorizontalAlignment languageAlignment(const Locale& content, const Locale& interface, int featureLevel) {
    const bool interfaceRightToLeft = writingDirection(interface, featureLevel) == WritingDirection::rightToLeft;
    if (writingDirection(content, featureLevel) == WritingDirection::rightToLeft)
        return interfaceRightToLeft ? HorizontalAlignment::leading : HorizontalAlignment::trailing;
    return interfaceRightToLeft ? HorizontalAlignment::trailing : HorizontalAlignment::leading;
}

View alignedToLanguage(const View& content, const Locale& locale) {
    const int level = ui::featureLevel();
    const HorizontalAlignment alignment = languageAlignment(locale, Locale::current(), level);
    const View aligned = content.frame(FrameLimits{std::nullopt, std::nullopt, infinity}, FrameLimits{}, Alignment{alignment, VerticalAlignment::center})
                             .multilineTextAlignment(alignment == HorizontalAlignment::leading ? TextAlignment::leading : TextAlignment::trailing);
    // Below level 14 no typesetting language is set; from 14 on, the locale's tag (for example
    // "ar-SA") is applied.
    if (level < 14) return aligned;
    return AnyView(aligned.typesettingLanguage(languageTag(locale)));
}

View readFrame(const View& content, const CoordinateSpace& space, std::function<void(const QRectF&)> perform) {
    // The reader sits in the background, so it takes the content's size and reports the content's
    // frame through a clear colour.
    const View reported = content.background(
        GeometryReader([space](const GeometryProxy& proxy) { return preference<FramePreferenceKey>(Color::clear(), proxy.frame(space)); }));
    return onPreferenceChange<FramePreferenceKey>(reported, std::move(perform));
}

}  // namespace vx
