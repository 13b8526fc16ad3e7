/*
 * Produces the text forms of type-erased values. `description` and `debugDescription` first ask
 * the value's own hooks, then fall back for containers and optionals. `standardText` tries the
 * description, then the debug description, then a default rendering. That rendering reads the
 * value's reflection, formats it by display style, and reaches children through `debugText`, which
 * prefers each child's own hooks. A thread-local path of depth and object identities, kept by a
 * scoped guard, stops the recursion at cycles and at excessive depth.
 */
#include "reflection/AnyValue.hpp"

#include <cstdio>

namespace vx::reflection {

namespace {

// The default rendering stops at the same points as the printers: deeper than this, or at an
// object already being rendered, it shows "..." instead of recursing for ever.
constexpr int maxRenderDepth = 256;

// Per-thread state of nested renderings: depth counts entered guards, and objects holds the
// identities of shared objects being rendered, in entry order.
struct RenderPath {
    int depth = 0;
    std::vector<const void*> objects;
};
thread_local RenderPath renderPath;

class EnterRendering {
public:
    // Entry is refused when the same object is already on the path (a shared_ptr cycle) or when
    // depth has reached 256; values with no object identity are limited by depth only.
    explicit EnterRendering(const AnyValue& value) : object_(value.objectIdentity()) {
        for (const void* seen : renderPath.objects) {
            if (object_ != nullptr && seen == object_) {
                return;
            }
        }
        if (renderPath.depth >= maxRenderDepth) {
            return;
        }
        entered_ = true;
        ++renderPath.depth;
        if (object_ != nullptr) {
            renderPath.objects.push_back(object_);
        }
    }
    // Only an entered guard undoes its step, so refused entries leave the path balanced; the pop
    // removes this guard's push because guards nest in stack order.
    ~EnterRendering() {
        if (entered_) {
            --renderPath.depth;
            if (object_ != nullptr) {
                renderPath.objects.pop_back();
            }
        }
    }
    // A copy would undo the same step twice.
    EnterRendering(const EnterRendering&) = delete;
    EnterRendering& operator=(const EnterRendering&) = delete;
    bool entered() const { return entered_; }

private:
    const void* object_;
    bool entered_ = false;
};

std::string render(const AnyValue& value);

// Children prefer the debug description, so a std::string child "a" shows quoted as "\"a\"".
std::string debugText(const AnyValue& value) {
    if (std::optional<std::string> text = value.debugDescription()) {
        return *text;
    }
    if (std::optional<std::string> text = value.description()) {
        return *text;
    }
    return render(value);
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) {
            text += ", ";
        }
        text += part;
    }
    return text;
}

std::string render(const AnyValue& value) {
    EnterRendering enter(value);
    if (!enter.entered()) {
        return "...";
    }
    Reflection record = value.reflect();
    std::vector<std::string> parts;
    // A value with no display style is rendered as a structure.
    switch (record.displayStyle.value_or(DisplayStyle::structure)) {
    case DisplayStyle::enumeration: {
        std::string name = value.caseName().value_or("");
        if (record.children.empty()) {
            return name;
        }
        const AnyValue& payload = record.children.front().value;
        std::string text = debugText(payload);
        // A tuple payload brings its own parentheses: a case named move with unlabelled values 1
        // and 2 gives "move(1, 2)", and one with the single value 3 gives "move(3)".
        return payload.as<TupleValue>() != nullptr ? name + text : name + "(" + text + ")";
    }
    case DisplayStyle::tuple:
        for (const Child& child : record.children) {
            // Positional labels such as ".0" are not shown; any other label, including an empty
            // one, is printed as "label: value".
            bool labelled = child.label && (child.label->empty() || child.label->front() != '.');
            parts.push_back(labelled ? *child.label + ": " + debugText(child.value) : debugText(child.value));
        }
        return "(" + joined(parts) + ")";
    case DisplayStyle::optional:
        return record.children.empty() ? "nil" : debugText(record.children.front().value);
    case DisplayStyle::collection:
    case DisplayStyle::set:
        for (const Child& child : record.children) {
            parts.push_back(debugText(child.value));
        }
        return "[" + joined(parts) + "]";
    case DisplayStyle::dictionary:
        if (record.children.empty()) {
            return "[:]";
        }
        for (const Child& child : record.children) {
            // Each dictionary element is a pair whose first two children are key and value, so a
            // map {1: "a"} renders as [1: "a"].
            Reflection entry = child.value.reflect();
            parts.push_back(entry.children.size() >= 2
                                ? debugText(entry.children[0].value) + ": " + debugText(entry.children[1].value)
                                : debugText(child.value));
        }
        return "[" + joined(parts) + "]";
    case DisplayStyle::structure:
    case DisplayStyle::classObject:
        break;
    }
    // A plain value without children, such as a type with no reflection hooks, shows only its type
    // name.
    if (!record.displayStyle && record.children.empty()) {
        return record.subjectType;
    }
    // A Redacted value hides its listed properties here too, since containers print their
    // elements through this rendering, which no mirror provider sees.
    std::optional<std::set<std::string>> hidden = value.redactedNames();
    for (const Child& child : record.children) {
        std::string label = child.label.value_or("-");
        // The property that holds the redaction names is left out entirely rather than masked.
        if (hidden && child.label && *child.label == redactingLabel) {
            continue;
        }
        bool redacted = hidden && child.label && hidden->count(*child.label) != 0;
        parts.push_back(label + ": " + (redacted ? std::string(redactedText) : debugText(child.value)));
    }
    return record.subjectType + "(" + joined(parts) + ")";
}

}  // namespace

Reflection AnyValue::reflect() const { return model_->reflect(); }

std::optional<std::string> AnyValue::description() const {
    if (std::optional<std::string> own = model_->ownDescription()) {
        return own;
    }
    // Containers have no hook of their own, so their description is the rendering; an optional
    // forwards to its wrapped value, and an empty one has no description.
    if (model_->isContainer) {
        return render(*this);
    }
    if (model_->isOptional) {
        Reflection record = reflect();
        if (!record.children.empty()) {
            return record.children.front().value.description();
        }
    }
    return std::nullopt;
}

std::optional<std::string> AnyValue::debugDescription() const {
    if (std::optional<std::string> own = model_->ownDebugDescription()) {
        return own;
    }
    if (model_->isOptional) {
        Reflection record = reflect();
        // An empty optional debug-describes as "nil" even though it has no description.
        if (record.children.empty()) {
            return "nil";
        }
        return record.children.front().value.debugDescription();
    }
    return std::nullopt;
}

std::string AnyValue::standardText() const {
    if (std::optional<std::string> text = description()) {
        return *text;
    }
    if (std::optional<std::string> text = debugDescription()) {
        return *text;
    }
    return render(*this);
}

std::optional<std::string> AnyValue::caseName() const { return model_->caseName(); }

std::optional<std::set<std::string>> AnyValue::redactedNames() const { return model_->redactedNames(); }

Reflection TupleValue::customReflection() const {
    // Unlabelled elements get positional labels ".0", ".1", which the rendering omits.
    Reflection record{"tuple", DisplayStyle::tuple, elements};
    for (std::size_t position = 0; position < record.children.size(); ++position) {
        if (!record.children[position].label) {
            record.children[position].label = "." + std::to_string(position);
        }
    }
    return record;
}

namespace detail {

namespace {
template <class N>
std::string shortest(N value) {
    char buffer[64];
    // The result pointer marks the end of the written text, which is not null-terminated.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

template <class F>
std::string floatingText(F value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    std::string text = shortest(value);
    // A float written as "3" becomes "3.0" so it reads as floating; "1e+20" or "2.5" already shows
    // it and is kept.
    if (text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}
}  // namespace

std::string numberText(long long value) { return shortest(value); }
std::string numberText(unsigned long long value) { return shortest(value); }
std::string numberText(double value) { return floatingText(value); }
std::string numberText(float value) { return floatingText(value); }

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

AnyValue payloadOf(EnumCase&& enumCase) {
    // A single associated value is the payload itself, its label dropped; two or more become a
    // TupleValue.
    if (enumCase.values.size() == 1) {
        return std::move(enumCase.values.front().value);
    }
    return AnyValue(TupleValue{std::move(enumCase.values)});
}

}  // namespace detail

}  // namespace vx::reflection
