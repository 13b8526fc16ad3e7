/*
 * Turns a reflected value into a tree of Nodes, then either prints that tree as indented lines or
 * compares two trees. Builder walks the value, trying the hook and the value's own descriptions
 * first, and makes Entries whose keys later pair children: labels, indexes, or the one-line dump
 * of a set element or dictionary key, by which those children are also sorted. render writes a
 * node with a two-character mark and two spaces per depth, and oneLine reuses it to make keys.
 * Differ walks two trees side by side, pairing children by position and then by key, and marks old
 * lines "- " and new ones "+ ". Both entry points build through one Builder and share render.
 */
#include "dump/Dump.hpp"

#include <algorithm>
#include <cstddef>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::dump {

namespace {

using reflection::AnyValue;
using reflection::DisplayStyle;
using reflection::Reflection;

// Declared ahead because a Node holds a vector of Entry while each Entry holds a Node.
struct Entry;

// One value laid out: a leaf's text, or an opening, children and a closing.
struct Node {
    std::string head;  // the leaf's text, or e.g. "State("
    std::string tail;  // ")" or "]"; empty for a leaf
    bool leaf = true;
    std::string kind;  // what must agree for two nodes to be compared child by child
    std::vector<Entry> children;
    std::optional<AnyValue> value;  // for a leaf's ==
};

struct Entry {
    std::string key;                   // pairs children of two values: label, index or key's dump
    std::optional<AnyValue> keyValue;  // a dictionary's key or a set's element, for its ==
    std::string prefix;                // "label: ", "[0]: ", "key: " or nothing
    Node node;
};

// The value is kept so sameLeaf can try the type's ==; kind stays empty unless closed() fills it
// in.
Node leaf(std::string text, const AnyValue& value) {
    Node node;
    node.head = std::move(text);
    node.value = value;
    return node;
}

// Labels ".0", ".1" … are positions, shown without label.
bool isPositional(const std::optional<std::string>& label) {
    // An absent label also counts as positional. ".0" and ".12" are positional; ".", ".a" and "x"
    // are not.
    return !label || (label->size() > 1 && (*label)[0] == '.' &&
                      std::all_of(label->begin() + 1, label->end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// Appends one line and its line break: mark, indentation, prefix and text.
void line(std::string& out, std::string_view mark, std::size_t spaces, std::string_view prefix,
          std::string_view text, bool comma) {
    // The mark comes before the indentation, so diff marks stay in the first two columns whatever
    // the depth.
    out.append(mark).append(spaces, ' ').append(prefix).append(text);
    if (comma) out += ',';
    out += '\n';
}

// Lines without the last one's line break.
std::string withoutLastBreak(std::string text) {
    // Every render ends its last line with '\n', so pop_back removes just that break; an empty
    // text stays empty.
    if (!text.empty()) text.pop_back();
    return text;
}

void render(const Node& node, std::string_view prefix, bool comma, int indent, int depth, std::string_view mark,
            std::string& out) {
    // With indent 4 at depth 2 each line gets 8 spaces.
    const auto spaces = static_cast<std::size_t>(indent + 2 * depth);
    if (node.leaf) {
        // A text of several lines keeps its line breaks, each further line at the same depth.
        const std::string_view text = node.head;
        std::size_t start = 0;
        for (bool first = true;; first = false) {
            // When no break is left, end is npos and substr takes the rest. For "a\nb" with prefix
            // "x: " and a comma, the lines are "x: a" and "b,": only the first gets the prefix,
            // only the last the comma.
            const std::size_t end = text.find('\n', start);
            const bool last = end == std::string_view::npos;
            line(out, mark, spaces, first ? prefix : std::string_view(), text.substr(start, end - start), last && comma);
            if (last) return;
            start = end + 1;
        }
    }
    // The opening line never takes a comma; the node's comma goes after the tail at the end.
    line(out, mark, spaces, prefix, node.head, false);
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        const Entry& entry = node.children[i];
        // Every child but the last is followed by a comma.
        render(entry.node, entry.prefix, i + 1 < node.children.size(), indent, depth + 1, mark, out);
    }
    line(out, mark, spaces, {}, node.tail, comma);
}

// A node on one line, for keys and sorting: its lines without their indentation, joined by spaces.
std::string oneLine(const Node& node) {
    // Rendered with zero indent, children still sit two spaces per depth, so the loop below drops
    // the spaces after each break: "[\n  [0]: 7\n]" becomes "[ [0]: 7 ]".
    const std::string text = withoutLastBreak([&] {
        std::string lines;
        render(node, "", false, 0, 0, "", lines);
        return lines;
    }());
    std::string joined;
    joined.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') {
            joined += text[i];
            continue;
        }
        joined += ' ';
        while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
    }
    return joined;
}

class Builder {
public:
    // Holds a reference to the caller's hook, so a Builder must not outlive it; dump and diff use
    // it only within the call.
    explicit Builder(const DescriptionHook& hook) : hook_(hook) {}

    Node build(const AnyValue& value) {
        // An empty hook is skipped; a hook returning nullopt passes the value on.
        if (hook_) {
            if (std::optional<std::string> text = hook_(value)) return leaf(std::move(*text), value);
        }
        if (std::optional<std::string> text = value.dumpDescription()) return leaf(std::move(*text), value);
        Reflection record = value.reflect();
        // Without a display style the value is a leaf: debug description, else description, else
        // "Type()".
        if (!record.displayStyle) {
            if (std::optional<std::string> text = value.debugDescription()) return leaf(std::move(*text), value);
            if (std::optional<std::string> text = value.description()) return leaf(std::move(*text), value);
            return leaf(record.subjectType + "()", value);
        }
        // Children are reflected without limit of depth, so an object met again on the way down stops it.
        const void* identity = value.objectIdentity();
        // path_ holds only the ancestors of the current value, so an object reached twice through
        // siblings is expanded both times; only meeting an ancestor counts as a cycle.
        if (identity && std::find(path_.begin(), path_.end(), identity) != path_.end()) {
            return leaf(record.subjectType + "(<cycle>)", value);
        }
        if (identity) path_.push_back(identity);
        Node node = structured(value, record);
        // Popped after the children so siblings of this value do not see it as an ancestor.
        if (identity) path_.pop_back();
        return node;
    }

private:
    Node structured(const AnyValue& value, const Reflection& record) {
        const std::string& name = record.subjectType;
        switch (*record.displayStyle) {
            case DisplayStyle::optional:
                // A present optional yields its wrapped value's node directly, with no node of its
                // own.
                if (record.children.empty()) return leaf("nil", value);
                return build(record.children.front().value);
            case DisplayStyle::structure:
            case DisplayStyle::classObject:
                return labelled(name + "(", name + "()", name, record.children, value);
            case DisplayStyle::tuple:
                return labelled("(", "()", name, record.children, value);
            case DisplayStyle::enumeration: {
                // A missing case name leaves just "Name.".
                const std::string caseName = name + "." + value.caseName().value_or("");
                if (record.children.empty()) return leaf(caseName, value);
                const AnyValue& payload = record.children.front().value;
                // A tuple payload gives one child per element; any other payload becomes one
                // unlabelled child, shown positionally.
                if (const auto* tuple = payload.as<reflection::TupleValue>()) {
                    return labelled(caseName + "(", caseName, name, tuple->elements, value);
                }
                return labelled(caseName + "(", caseName, name, {reflection::Child{std::nullopt, payload}}, value);
            }
            case DisplayStyle::collection: {
                Node node = opened("[", "]", name);
                node.children.reserve(record.children.size());
                for (std::size_t i = 0; i < record.children.size(); ++i) {
                    // The index is both key and prefix, so collection children pair by position.
                    const std::string index = std::to_string(i);
                    node.children.push_back(
                        Entry{index, std::nullopt, "[" + index + "]: ", build(record.children[i].value)});
                }
                return closed(std::move(node), "[]", value);
            }
            case DisplayStyle::set: {
                Node node = opened("[", "]", name);
                for (const auto& child : record.children) {
                    Node element = build(child.value);
                    // A set element's key is its one-line dump, so sorting and pairing go by that
                    // text, while keyValue keeps the element for ==.
                    std::string key = oneLine(element);
                    node.children.push_back(Entry{std::move(key), child.value, "", std::move(element)});
                }
                sortByKey(node);
                return closed(std::move(node), "[]", value);
            }
            case DisplayStyle::dictionary: {
                Node node = opened("[", "]", name);
                for (const auto& child : record.children) {
                    const Reflection pair = child.value.reflect();
                    // A pair that does not reflect as exactly two children is left out.
                    if (pair.children.size() != 2) continue;
                    const AnyValue& key = pair.children[0].value;
                    // The key is flattened, so a key whose dump spans several lines still shows as
                    // one line before ": ".
                    std::string keyText = oneLine(build(key));
                    std::string prefix = keyText + ": ";
                    node.children.push_back(
                        Entry{std::move(keyText), key, std::move(prefix), build(pair.children[1].value)});
                }
                sortByKey(node);
                return closed(std::move(node), "[:]", value);
            }
        }
        return leaf(name + "()", value);
    }

    static Node opened(std::string head, std::string tail, const std::string& typeName) {
        Node node;
        node.leaf = false;
        node.head = std::move(head);
        node.tail = std::move(tail);
        // A structure named State gets kind "State State(", and an enum case gets its own case
        // name, so two different cases are never compared child by child.
        node.kind = typeName + " " + node.head;
        return node;
    }

    // Without children a node is the one line `empty`.
    static Node closed(Node node, std::string empty, const AnyValue& value) {
        // An empty container becomes a leaf such as "[]" but keeps its kind, so sameLeaf without
        // an == still tells "State()" of one type from that of another.
        if (!node.children.empty()) return node;
        Node one = leaf(std::move(empty), value);
        one.kind = std::move(node.kind);
        return one;
    }

    Node labelled(std::string head, std::string empty, const std::string& typeName,
                  const std::vector<reflection::Child>& children, const AnyValue& value) {
        Node node = opened(std::move(head), ")", typeName);
        node.children.reserve(children.size());
        for (std::size_t i = 0; i < children.size(); ++i) {
            const auto& child = children[i];
            const bool positional = isPositional(child.label);
            // A positional child is keyed ".i" by its index among the children, whatever its label
            // says, and shows no prefix.
            node.children.push_back(Entry{positional ? "." + std::to_string(i) : *child.label, std::nullopt,
                                          positional ? "" : *child.label + ": ", build(child.value)});
        }
        return closed(std::move(node), std::move(empty), value);
    }

    static void sortByKey(Node& node) {
        // stable_sort keeps entries with equal keys, such as two set elements with the same text,
        // in reflection order; keys order as bytes.
        std::stable_sort(node.children.begin(), node.children.end(),
                         [](const Entry& a, const Entry& b) { return a.key < b.key; });
    }

    const DescriptionHook& hook_;
    std::vector<const void*> path_;  // objects from the root down to the value being built
};

// Where both leaves have values and the type answers ==, that answer decides; otherwise the head
// text and kind must match.
bool sameLeaf(const Node& a, const Node& b) {
    if (a.value && b.value) {
        if (std::optional<bool> equal = a.value->equals(*b.value)) return *equal;
    }
    return a.head == b.head && a.kind == b.kind;
}

// Key text must match; a key's own == can then still tell apart two keys with the same text, and
// where it has no answer the text decides.
bool sameKey(const Entry& a, const Entry& b) {
    if (a.key != b.key) return false;
    if (a.keyValue && b.keyValue) {
        if (std::optional<bool> equal = a.keyValue->equals(*b.keyValue)) return *equal;
    }
    return true;
}

class Differ {
public:
    std::string lines;
    bool changed = false;

    void compare(const Node& before, const Node& after, std::string_view prefixBefore, std::string_view prefixAfter,
                 bool commaBefore, bool commaAfter, int depth) {
        // Containers of the same kind are compared child by child; equal leaves print once
        // unmarked; anything else, including a leaf against a container, prints the whole old node
        // as "- " and the new as "+ ".
        if (!before.leaf && !after.leaf && before.kind == after.kind) {
            children(before, after, prefixAfter, commaAfter, depth);
        } else if (before.leaf && after.leaf && sameLeaf(before, after)) {
            render(after, prefixAfter, commaAfter, 0, depth, "  ", lines);
        } else {
            changed = true;
            render(before, prefixBefore, commaBefore, 0, depth, "- ", lines);
            render(after, prefixAfter, commaAfter, 0, depth, "+ ", lines);
        }
    }

private:
    // New children in their order; an old child without a partner shows where it stood among the old.
    void children(const Node& before, const Node& after, std::string_view prefix, bool comma, int depth) {
        const auto& a = before.children;
        const auto& b = after.children;
        // paired marks old children already used; partner maps each new child to its old index.
        std::vector<bool> paired(a.size(), false);
        std::vector<std::optional<std::size_t>> partner(b.size());
        // Children at the same place with the same key pair at once (labels and indexes always do);
        // the others look for their partner by key.
        for (std::size_t j = 0; j < b.size() && j < a.size(); ++j) {
            if (sameKey(a[j], b[j])) {
                paired[j] = true;
                partner[j] = j;
            }
        }
        // A multimap keeps duplicate keys; equal_range visits them in old order, so the first
        // unused match wins.
        std::multimap<std::string, std::size_t> byKey;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!paired[i]) byKey.emplace(a[i].key, i);
        }
        for (std::size_t j = 0; j < b.size(); ++j) {
            if (partner[j]) continue;
            const auto range = byKey.equal_range(b[j].key);
            for (auto it = range.first; it != range.second; ++it) {
                if (!paired[it->second] && sameKey(a[it->second], b[j])) {
                    paired[it->second] = true;
                    partner[j] = it->second;
                    break;
                }
            }
        }
        const auto spaces = static_cast<std::size_t>(2 * depth);
        // Containers of the same kind open with the same head, since kind includes it.
        line(lines, "  ", spaces, prefix, after.head, false);
        std::size_t nextOld = 0;
        // Prints the unpaired old children before `end` once each, advancing nextOld, with the
        // comma they had among the old.
        auto removedBefore = [&](std::size_t end) {
            for (; nextOld < end; ++nextOld) {
                if (paired[nextOld]) continue;
                changed = true;
                render(a[nextOld].node, a[nextOld].prefix, nextOld + 1 < a.size(), 0, depth + 1, "- ", lines);
            }
        };
        for (std::size_t j = 0; j < b.size(); ++j) {
            const bool commaAfter = j + 1 < b.size();
            if (partner[j]) {
                const std::size_t i = *partner[j];
                // With old keys a, b, c and new a, c: c pairs with old index 2, so "- b" prints
                // first, then c is compared.
                removedBefore(i);
                compare(a[i].node, b[j].node, a[i].prefix, b[j].prefix, i + 1 < a.size(), commaAfter, depth + 1);
            } else {
                // An old child that stood at this place or before goes first: a replaced one shows as
                // its old lines, then the new.
                removedBefore(std::min(j + 1, a.size()));
                changed = true;
                render(b[j].node, b[j].prefix, commaAfter, 0, depth + 1, "+ ", lines);
            }
        }
        // Old children after the last paired one are printed at the end.
        removedBefore(a.size());
        // The closing line uses the new tail and the comma the parent gave this node.
        line(lines, "  ", spaces, {}, after.tail, comma);
    }
};

}  // namespace

// Every line gets `indent` spaces and no mark.
std::string dump(const AnyValue& value, int indent, const DescriptionHook& hook) {
    Builder builder(hook);
    std::string text;
    render(builder.build(value), "", false, indent, 0, "", text);
    return withoutLastBreak(std::move(text));
}

// One Builder serves both values; its path is empty again after each build because pushes and pops
// are balanced.
std::optional<std::string> diff(const AnyValue& before, const AnyValue& after, const DescriptionHook& hook) {
    Builder builder(hook);
    const Node a = builder.build(before);
    const Node b = builder.build(after);
    Differ differ;
    differ.compare(a, b, "", "", false, false, 0);
    // Lines are written even when nothing differs; only `changed` decides whether a diff is
    // returned.
    if (!differ.changed) return std::nullopt;
    return withoutLastBreak(std::move(differ.lines));
}

}  // namespace vx::dump
