#pragma once

#include <QRectF>
#include <QWebEngineView>

#include "Util/Controls/Ext+NSView+VXView.hpp"

class QWebEngineProfile;

namespace vx {

// A web view with the layer-backed appearance: the layer's fill lies under the page (it shows
// where the page is transparent), its border over it, and a corner radius clips the page.
class VXWebView : public QWebEngineView,
                  public HasBgColor<VXWebView>,
                  public HasBorderColor<VXWebView>,
                  public HasCornerRadius<VXWebView> {
public:
    // A view at `frame` whose pages belong to `profile`, or to the default profile.
    explicit VXWebView(const QRectF& frame, QWebEngineProfile* profile = nullptr, QWidget* parent = nullptr);
    ~VXWebView() override;
};

}  // namespace vx
