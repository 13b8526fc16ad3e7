// The view tree: nodes and their children, building a view's widgets, and the views that only arrange
// others (Group, ForEach, conditional, computed, AnyView). Stacks and lists are in Stacks.cpp, text in
// Text.cpp, the leaf views in Leaves.cpp, the modifiers in Modifiers.cpp.
#include "declarative/View.hpp"

#include "declarative/Node.hpp"

namespace vx::declarative {

// Nodes

void Node::children(const std::string& prefix, std::vector<Child>& out) const {
    out.push_back({prefix, View(shared_from_this())});
}

namespace {

class EmptyNode final : public Node {
public:
    const char* name() const override { return "EmptyView"; }
    QWidget* build(BuildContext&) const override { return nullptr; }
    void children(const std::string&, std::vector<Child>&) const override {}
};

// Every default-constructed View shares this one empty node; the function-local static is made
// once, on first use.
const std::shared_ptr<const Node>& emptyNode() {
    static const std::shared_ptr<const Node> node = std::make_shared<EmptyNode>();
    return node;
}

// Nodes with several children build them as a column when they stand alone.
class MultiNode : public Node {
public:
    // A standalone multi-child node flattens its children with an empty prefix. buildContent then
    // returns null for none, the child itself for one, and a vertical stack with spacing 1 for
    // several.
    QWidget* build(BuildContext& context) const override {
        std::vector<Child> all;
        children("", all);
        return buildContent(all, context);
    }
};

class GroupNode final : public MultiNode {
public:
    explicit GroupNode(std::vector<View> views) : views_(std::move(views)) {}
    const char* name() const override { return "Group"; }
    void children(const std::string& prefix, std::vector<Child>& out) const override {
        // Each element's index is added to the path and nested content is flattened into the same
        // list. For example, Group([Text, Group([A, B])]) gives ids "/0", "/1/0" and "/1/1".
        for (std::size_t i = 0; i < views_.size(); ++i) views_[i].node()->children(prefix + "/" + std::to_string(i), out);
    }

private:
    std::vector<View> views_;
};

class ForEachNode final : public MultiNode {
public:
    explicit ForEachNode(std::vector<Child> children) : children_(std::move(children)) {}
    const char* name() const override { return "ForEach"; }
    void children(const std::string& prefix, std::vector<Child>& out) const override {
        // The "/#" component uses each child's own id rather than its position, so reordering the
        // elements keeps their identities.
        for (const Child& child : children_) child.view.node()->children(prefix + "/#" + child.id, out);
    }

private:
    std::vector<Child> children_;
};

class ConditionalNode final : public Node {
public:
    ConditionalNode(bool condition, View whenTrue, View whenFalse)
        : condition_(condition), whenTrue_(std::move(whenTrue)), whenFalse_(std::move(whenFalse)) {}
    const char* name() const override { return "conditional"; }
    QWidget* build(BuildContext& context) const override {
        // The branch letter is added to the build path. After the condition flips, the other
        // branch is built at a different path and so has a different identity.
        return buildChild(condition_ ? whenTrue_ : whenFalse_, context, condition_ ? "T" : "F");
    }
    void children(const std::string& prefix, std::vector<Child>& out) const override {
        (condition_ ? whenTrue_ : whenFalse_).node()->children(prefix + (condition_ ? "/T" : "/F"), out);
    }
    // Only the branch taken contributes row traits; the other branch is never consulted.
    void rowTraits(RowTraits& traits) const override { (condition_ ? whenTrue_ : whenFalse_).node()->rowTraits(traits); }

private:
    bool condition_;
    View whenTrue_, whenFalse_;
};

class ComputedNode final : public Node {
public:
    explicit ComputedNode(std::function<View()> body) : body_(std::move(body)) {}
    const char* name() const override { return "computed"; }
    // body_ runs anew on every build, children and rowTraits call. Each call may return a
    // different view, and any side effect of the body repeats.
    QWidget* build(BuildContext& context) const override { return buildChild(body_(), context, "c"); }
    void children(const std::string& prefix, std::vector<Child>& out) const override {
        body_().node()->children(prefix + "/c", out);
    }
    void rowTraits(RowTraits& traits) const override { body_().node()->rowTraits(traits); }

private:
    std::function<View()> body_;
};

class AnyViewNode final : public Modifier<AnyViewNode> {
public:
    using Modifier::Modifier;
    const char* name() const override { return "AnyView"; }
    // An empty component leaves the path unchanged, so erasing a view does not change the identity
    // of what it wraps.
    QWidget* build(BuildContext& context) const override { return buildContent(context, ""); }
};

}  // namespace

// single is set when the content flattens to exactly itself, as a leaf or a modifier on one leaf
// does. For Text the one child's node is content_'s node, so single is true; for a Group of two it
// is false.
std::vector<Child> ModifierNode::contentChildren(const std::string& prefix, bool& single) const {
    std::vector<Child> inner;
    content_.node()->children(prefix, inner);
    single = inner.size() == 1 && inner.front().view.node() == content_.node();
    return inner;
}

void ModifierNode::children(const std::string& prefix, std::vector<Child>& out) const {
    bool single = false;
    std::vector<Child> inner = contentChildren(prefix, single);
    // The modifier on one view stands as one child, under the id its content had.
    if (single) {
        out.push_back({inner.front().id, View(shared_from_this())});
        return;
    }
    // On several views, each child is wrapped in a copy of this modifier and keeps its id, so the
    // modifier applies to each.
    for (Child& child : inner) out.push_back({child.id, View(around(std::move(child.view)))});
}

QWidget* ModifierNode::buildContent(BuildContext& context, const std::string& component) const {
    bool single = false;
    const std::vector<Child> inner = contentChildren("", single);
    // For single content, the content is built directly, with the component appended to the path.
    if (single) return buildChild(content_, context, component);
    BuildContext nested = context;
    if (!component.empty()) nested.path += "/" + component;
    // The children were collected with an empty prefix. Their ids become path components below the
    // nested path, which already carries the component.
    return declarative::buildContent(inner, nested);
}

QWidget* buildChild(const View& view, const BuildContext& context, const std::string& component) {
    // The context is copied, so the caller's path is left as it was; an empty component adds
    // nothing.
    BuildContext inner = context;
    if (!component.empty()) inner.path += "/" + component;
    return view.node()->build(inner);
}

QWidget* buildContent(const std::vector<Child>& children, const BuildContext& context) {
    if (children.empty()) return nullptr;
    // The lone child's id becomes its path component. The ids of several children are handed to
    // the stack.
    if (children.size() == 1) return buildChild(children.front().view, context, children.front().id);
    return buildStack(Qt::Vertical, children, 1, std::nullopt, context);
}

// View

View::View() : node_(emptyNode()) {}

const char* View::name() const { return node_->name(); }

const View* View::content() const { return node_->content(); }

std::vector<Child> View::children() const {
    std::vector<Child> out;
    // An empty root prefix means every id starts with "/" or is the lone view's own empty id.
    node_->children("", out);
    return out;
}

// Arranging views

View Group(std::vector<View> views) { return View(std::make_shared<GroupNode>(std::move(views))); }

View ForEach(std::vector<Child> children, const std::function<View(const Child&)>& make) {
    // make is called once per child, in order. It sees the child's original view, and its result
    // replaces that view while the id is kept.
    for (Child& child : children) child.view = make(child);
    return View(std::make_shared<ForEachNode>(std::move(children)));
}

// The content is flattened first, so each of its children, with its identity, is passed to make.
View ForEach(const View& content, const std::function<View(const Child&)>& make) { return ForEach(content.children(), make); }

View AnyView(View view) { return View(std::make_shared<AnyViewNode>(std::move(view))); }

View conditional(bool condition, View whenTrue, View whenFalse) {
    return View(std::make_shared<ConditionalNode>(condition, std::move(whenTrue), std::move(whenFalse)));
}

View computed(std::function<View()> body) { return View(std::make_shared<ComputedNode>(std::move(body))); }

}  // namespace vx::declarative
