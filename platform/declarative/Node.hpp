#pragma once

// What the nodes of a view tree share; only the layer's own sources include this.

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <Qt>

#include "declarative/View.hpp"

class QWidget;

namespace vx::declarative {

// What a host keeps between builds: widgets made by representables, by their place and
// kind, and the objects the content observes.
struct HostState {
    std::map<std::string, QPointer<QWidget>> previous;
    std::map<std::string, QPointer<QWidget>> current;
    std::vector<std::shared_ptr<ObservableObject>> observed;
    // The last value each preference observer told, by its place: kept across builds, so an
    // unchanged value is not told again.
    std::map<std::string, std::any> preferences;
};

struct BuildContext {
    Environment environment;
    // The structural identity of the node being built.
    std::string path;
    // The axis of the stack the node sits in directly, if any.
    std::optional<Qt::Orientation> stackAxis;
    HostState* host = nullptr;
};

// What a list reads of its rows.
struct RowTraits {
    Visibility separatorTop = Visibility::automatic;
    Visibility separatorBottom = Visibility::automatic;
    std::optional<EdgeInsets> insets;
};

class Node : public std::enable_shared_from_this<Node> {
public:
    virtual ~Node() = default;
    virtual const char* name() const = 0;
    // The widget, or null when the node shows nothing. Never shares widgets between calls,
    // except representables reusing theirs from the host's previous build.
    virtual QWidget* build(BuildContext& context) const = 0;
    // Appends the node's children for a container, their ids prefixed with `prefix`.
    virtual void children(const std::string& prefix, std::vector<Child>& out) const;
    virtual void rowTraits(RowTraits& traits) const {}
    virtual const View* content() const { return nullptr; }
};

// A node around one view. On several views, it stands for itself around each of them.
class ModifierNode : public Node {
public:
    explicit ModifierNode(View content) : content_(std::move(content)) {}
    const View* content() const override { return &content_; }
    void children(const std::string& prefix, std::vector<Child>& out) const override;
    void rowTraits(RowTraits& traits) const override { content_.node()->rowTraits(traits); }

protected:
    // The same modifier around another view.
    virtual std::shared_ptr<const Node> around(View content) const = 0;
    // The content alone, or the content's views in a column.
    QWidget* buildContent(BuildContext& context, const std::string& component) const;
    // The content's children; `single` when the content is its own only child.
    std::vector<Child> contentChildren(const std::string& prefix, bool& single) const;

    View content_;
};

template <class Derived>
class Modifier : public ModifierNode {
public:
    using ModifierNode::ModifierNode;

protected:
    std::shared_ptr<const Node> around(View content) const override {
        auto copy = std::make_shared<Derived>(static_cast<const Derived&>(*this));
        copy->content_ = std::move(content);
        return copy;
    }
};

// Lets every geometry reader under `root` look at its room and place again: moving an
// ancestor moves a reader without telling it.
void refreshGeometryReaders(QWidget& root);

// Builds a view's node in a copy of the context with `component` added to the path.
QWidget* buildChild(const View& view, const BuildContext& context, const std::string& component);
// The children in a row (horizontal) or a column, aligned across by `alignment` (0 leading or top, 1 centre,
// 2 trailing or bottom), `spacing` apart (8 by default).
QWidget* buildStack(Qt::Orientation axis, const std::vector<Child>& children, int alignment, std::optional<double> spacing,
                    const BuildContext& context);

// Several views as one widget: nothing for none, the view itself for one, else a column.
QWidget* buildContent(const std::vector<Child>& children, const BuildContext& context);

}  // namespace vx::declarative
