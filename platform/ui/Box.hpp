#pragma once

#include <QSizeF>
#include <QString>
#include <memory>

#include "ui/View.hpp"

namespace vx::ui {

class PaletteColor;

// Where a box shows its title.
enum class TitlePosition { noTitle = 0, aboveTop = 1, atTop = 2, belowTop = 3, aboveBottom = 4, atBottom = 5, belowBottom = 6 };
// How a box draws itself: a framed group, a separator line, or its own fill and border.
enum class BoxType { primary = 0, separator = 2, custom = 4 };

// A view that groups others: it draws a frame (or, as a custom box, its fill colour and a
// border of its width and colour, both following the corner radius) and keeps its content
// view inside, the margins in from the frame and clear of the title.
class Box : public View {
public:
    explicit Box(QWidget* parent = nullptr);
    ~Box() override;

    const QString& title() const noexcept { return title_; }
    void setTitle(const QString& title);
    TitlePosition titlePosition() const noexcept { return titlePosition_; }
    void setTitlePosition(TitlePosition position);
    BoxType boxType() const noexcept { return boxType_; }
    void setBoxType(BoxType type);

    // Custom boxes: the border width (1 until set), its colour (the palette's mid colour when
    // none is set), the fill (none: clear) and the corner radius.
    double borderWidth() const noexcept { return borderWidth_; }
    void setBorderWidth(double width);
    const std::shared_ptr<const PaletteColor>& borderColor() const noexcept { return borderColor_; }
    void setBorderColor(std::shared_ptr<const PaletteColor> color);
    const std::shared_ptr<const PaletteColor>& fillColor() const noexcept { return fillColor_; }
    void setFillColor(std::shared_ptr<const PaletteColor> color);
    double cornerRadius() const noexcept { return cornerRadius_; }
    void setCornerRadius(double radius);

    // Between the frame and the content view, horizontal and vertical; (5, 5) until set.
    QSizeF contentViewMargins() const noexcept { return margins_; }
    void setContentViewMargins(QSizeF margins);
    View* contentView() const noexcept { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool showsTitle() const;
    bool titleAtTop() const;
    void placeContent();

    QString title_;
    TitlePosition titlePosition_ = TitlePosition::atTop;
    BoxType boxType_ = BoxType::primary;
    double borderWidth_ = 1;
    std::shared_ptr<const PaletteColor> borderColor_;
    std::shared_ptr<const PaletteColor> fillColor_;
    double cornerRadius_ = 0;
    QSizeF margins_{5, 5};
    View* content_;
};

}  // namespace vx::ui
