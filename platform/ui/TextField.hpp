#pragma once

#include <QPointer>
#include <QString>
#include <memory>

#include "ui/Control.hpp"

namespace vx::ui {

class PaletteColor;

// How text that does not fit is broken or cut.
enum class LineBreakMode { byWordWrapping = 0, byCharWrapping = 1, byClipping = 2, byTruncatingHead = 3, byTruncatingTail = 4, byTruncatingMiddle = 5 };
// The direction text is set in; natural follows the text itself.
enum class WritingDirection { natural = -1, leftToRight = 0, rightToLeft = 1 };

// A text field used as a label: it shows its text and is never edited here. A wrapping
// field breaks lines by word (or anywhere, by character); a single line is clipped or cut at
// its head, middle or tail with an ellipsis.
class TextField : public Control {
public:
    explicit TextField(QWidget* parent = nullptr);
    ~TextField() override;

    // A label of class T (TextField or a subclass) that wraps its lines.
    template <class T = TextField>
    static std::unique_ptr<T> makeMultilineLabel() {
        auto field = std::make_unique<T>();
        field->configureLabel(false, LineBreakMode::byWordWrapping);
        return field;
    }
    // A label of class T on one line, broken or cut by `mode`.
    template <class T = TextField>
    static std::unique_ptr<T> makeSingleLineLabel(LineBreakMode mode) {
        auto field = std::make_unique<T>();
        field->configureLabel(true, mode);
        return field;
    }

    const QString& stringValue() const noexcept { return text_; }
    void setStringValue(const QString& text);

    bool usesSingleLineMode() const noexcept { return singleLine_; }
    void setUsesSingleLineMode(bool single);
    bool isEditable() const noexcept { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }

    // The label that names the field for a screen reader when it has no accessible name of its own: an editable
    // field's text is its value, not its name. Not owned; forgotten when the label goes.
    QWidget* titleElement() const noexcept { return titleElement_; }
    void setTitleElement(QWidget* label) { titleElement_ = label; }
    bool isBezeled() const noexcept { return bezeled_; }
    void setBezeled(bool bezeled);
    bool drawsBackground() const noexcept { return drawsBackground_; }
    void setDrawsBackground(bool draws);
    // None: the palette's base colour.
    const std::shared_ptr<const PaletteColor>& backgroundColor() const noexcept { return background_; }
    void setBackgroundColor(std::shared_ptr<const PaletteColor> color);
    // None: the palette's window text colour.
    const std::shared_ptr<const PaletteColor>& textColor() const noexcept { return textColor_; }
    void setTextColor(std::shared_ptr<const PaletteColor> color);

    // Whether the line-break mode wraps: setting it picks word wrapping, or clipping.
    bool wraps() const noexcept;
    void setWraps(bool wraps);
    bool isScrollable() const noexcept { return scrollable_; }
    void setScrollable(bool scrollable) { scrollable_ = scrollable; }
    LineBreakMode lineBreakMode() const noexcept { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode);

    WritingDirection baseWritingDirection() const noexcept { return direction_; }
    void setBaseWritingDirection(WritingDirection direction);

    // The text as drawn on one line `width` wide: cut with an ellipsis where the mode says.
    QString displayedLine(int width) const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void configureLabel(bool singleLine, LineBreakMode mode);
    bool wrapsLines() const;
    int textFlags() const;
    void changed();

    QString text_;
    QPointer<QWidget> titleElement_;
    bool singleLine_ = false;
    bool editable_ = true;
    bool bezeled_ = true;
    bool drawsBackground_ = false;
    std::shared_ptr<const PaletteColor> background_;
    std::shared_ptr<const PaletteColor> textColor_;
    bool scrollable_ = true;
    LineBreakMode lineBreakMode_ = LineBreakMode::byClipping;
    WritingDirection direction_ = WritingDirection::natural;
};

}  // namespace vx::ui
