/*
 * Builds a web engine view on the given profile, or on the default profile, placed at the frame.
 */
#include "Util/Controls/WebView/VXWebView.hpp"

#include <QWebEngineProfile>

namespace vx {

VXWebView::VXWebView(const QRectF& frame, QWebEngineProfile* profile, QWidget* parent)
    : QWebEngineView(profile ? profile : QWebEngineProfile::defaultProfile(), parent) {
    setGeometry(frame.toRect());
}

VXWebView::~VXWebView() = default;

}  // namespace vx
