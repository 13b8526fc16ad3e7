#include "layout/WindowLayout.hpp"

#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <unordered_set>

#include "dispatch/DispatchQueue.hpp"
#include "layout/Registry.hpp"
#include "ui/View.hpp"

namespace vx::layout {

struct WindowLayout::Item {
    QPointer<QWidget> widget;
    ui::View* view = nullptr;  // null for widgets that are not views: they keep their frames
    Item* parent = nullptr;
    int depth = 0;
    Variable x, y, width, height;
    bool rightToLeft = false;
    // The window, or a view that keeps its frame: x, y, width, height as required
    // constraints (the window at its origin).
    std::array<std::optional<Solver::ConstraintId>, 4> frame;
    std::array<double, 4> frameValues{};
    bool frameKept = false;
    // A view laid out by constraints: its intrinsic size per axis.
    struct Axis {
        std::optional<Solver::ConstraintId> hugging, resistance;
        double size = ui::View::noIntrinsicMetric;
        LayoutPriority huggingPriority = 0, resistancePriority = 0;
        bool present = false;
    };
    std::array<Axis, 2> axes;
    bool translates() const { return !view || view->translatesAutoresizingMaskIntoConstraints(); }
};

namespace {

void observeViews() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    ui::View::setLayoutObserver([](ui::View& view, ui::LayoutChange) {
        if (auto* layout = WindowLayout::of(view.window(), false)) layout->setNeedsLayout();
    });
}

bool required(LayoutPriority priority) { return priority >= Priority::required; }

// Passes asked for from inside a pass that run right after it, before the rest waits a turn.
constexpr int nestedPasses = 8;

LinearConstraint equalTo(const Variable& variable, double value, const Variable* minus = nullptr) {
    LinearConstraint c{Expression{{Term{variable, 1}}, -value}, Relation::equal, Priority::required};
    if (minus) c.expression.terms.push_back(Term{*minus, -1});
    return c;
}

void log(const std::string& line) {
    std::fprintf(stderr, "layout: %s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace

WindowLayout* WindowLayout::of(QWidget* window, bool create) {
    if (!window) return nullptr;
    auto& layouts = Registry::shared().layouts;
    auto it = layouts.find(window);
    if (it != layouts.end()) return it->second;
    return create ? new WindowLayout(window) : nullptr;
}

WindowLayout::WindowLayout(QWidget* window)
    : QObject(window), window_(window), key_(window), solver_(std::make_unique<Solver>()) {
    observeViews();
    Registry::shared().layouts[window] = this;
    window->installEventFilter(this);
}

WindowLayout::~WindowLayout() {
    auto& layouts = Registry::shared().layouts;
    auto it = layouts.find(key_);
    if (it != layouts.end() && it->second == this) layouts.erase(it);
    for (auto& [_, item] : items_) release(*item);
}

void WindowLayout::setNeedsLayout() {
    needsLayout_ = true;
    if (scheduled_) return;
    scheduled_ = true;
    dispatch::DispatchQueue::main().async([self = QPointer<WindowLayout>(this)] {
        if (self) self->layoutIfNeeded();
    });
}

void WindowLayout::setNeedsUpdateConstraints() {
    needsUpdate_ = true;
    setNeedsLayout();
}

void WindowLayout::layoutIfNeeded() {
    if (needsLayout_ || needsUpdate_ || generation_ != Registry::shared().generation) pass();
}

bool WindowLayout::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
            // Before the first paint, so that a new window never shows unplaced views.
            if (watched == window_) {
                needsLayout_ = true;
                pass();
            }
            break;
        case QEvent::Resize:
        case QEvent::Move:
            if (watched == window_) {
                if (event->type() == QEvent::Resize) setNeedsLayout();
            } else if (auto it = items_.find(static_cast<QWidget*>(watched)); it != items_.end() && it->second->translates()) {
                setNeedsLayout();
            }
            break;
        case QEvent::LayoutRequest:
            setNeedsLayout();
            break;
        case QEvent::ParentChange:
            // Which window the widget is in may have changed: every layout looks again.
            ++Registry::shared().generation;
            setNeedsUpdateConstraints();
            if (watched->isWidgetType()) WindowLayout::of(static_cast<QWidget*>(watched)->window(), true)->setNeedsUpdateConstraints();
            break;
        case QEvent::LayoutDirectionChange:
            setNeedsUpdateConstraints();
            break;
        default:
            break;
    }
    return false;
}

bool WindowLayout::detachIfNoLongerAWindow() {
    if (window_->isWindow()) return false;
    // Placed inside another window: that window's layout takes over.
    auto& layouts = Registry::shared().layouts;
    if (auto it = layouts.find(key_); it != layouts.end() && it->second == this) layouts.erase(it);
    window_->removeEventFilter(this);
    of(window_->window(), true)->setNeedsUpdateConstraints();
    window_ = nullptr;
    deleteLater();
    return true;
}

void WindowLayout::pass() {
    // A pass asked for from inside one (a view's resize, or a sizeHint, that lays out at once, a
    // window shown again) would change what the running one works on: it runs when that ends.
    if (passing_) {
        passAgain_ = true;
        return;
    }
    passing_ = true;
    for (int round = 0;; ++round) {
        passAgain_ = false;
        if (!passOnce()) return;  // the window went with code run from inside the pass
        if (!passAgain_) break;
        if (round == nestedPasses) {
            // Code that asks again whatever the frames: the rest waits for the main queue.
            setNeedsLayout();
            break;
        }
    }
    passing_ = false;
}

bool WindowLayout::passOnce() {
    scheduled_ = false;
    needsLayout_ = false;
    if (!window_ || detachIfNoLongerAWindow()) return true;
    ++Registry::shared().passes;
    QPointer<WindowLayout> alive(this);
    try {
        std::vector<Entry*> added;
        bool removed = updateMembership(added);
        bool restarted = false;
        framesChanged_ = false;
        for (std::size_t i = 0; i < order_.size(); ++i) {
            const bool fits = refresh(*order_[i]);  // runs views' sizeHint()
            if (!alive) return false;
            if (fits || restarted) continue;
            // A new window size contradicts required constraints: start from the window.
            restarted = true;
            reset();
            added.clear();
            removed = updateMembership(added);
            i = std::size_t(-1);
        }
        for (Entry* entry : added) addEntry(*entry, false);
        if (removed || framesChanged_) {
            // Room may have been made for constraints left out before.
            std::vector<Entry*> refused;
            for (auto& [_, entry] : entries_) {
                if (entry.refused) refused.push_back(&entry);
            }
            std::sort(refused.begin(), refused.end(),
                      [](Entry* a, Entry* b) { return a->constraint->activation() < b->constraint->activation(); });
            for (Entry* entry : refused) addEntry(*entry, true);
        }
        solver_->updateVariables();
        if (!apply()) return false;
        failureLogged_ = false;
    } catch (const std::exception& e) {
        if (!alive) return false;
        failed(e.what());
    } catch (...) {
        if (!alive) return false;
        failed("an exception of unknown type");
    }
    return !alive.isNull();
}

void WindowLayout::failed(const char* what) {
    // Never take the application down over layout: the views keep the frames of the last good
    // pass, and this window starts afresh next time. A failure that repeats is told once.
    if (!failureLogged_) log(std::string("layout of a window failed; its views keep their frames: ") + what);
    failureLogged_ = true;
    reset();
}

void WindowLayout::reset() {
    for (auto& [_, item] : items_) release(*item);
    items_.clear();
    order_.clear();
    entries_.clear();
    solver_ = std::make_unique<Solver>();
    generation_ = 0;
}

bool WindowLayout::updateMembership(std::vector<Entry*>& added) {
    auto& registry = Registry::shared();
    if (generation_ == registry.generation && !needsUpdate_) return false;
    generation_ = registry.generation;
    needsUpdate_ = false;

    // The active constraints whose items are all in this window, oldest first.
    std::vector<std::shared_ptr<Constraint>> wanted;
    std::vector<std::shared_ptr<Constraint>> orphans;
    for (const auto& c : registry.active) {
        const bool secondGone = c->secondAttribute_ != Attribute::notAnAttribute && !c->second_;
        if (!c->first_ || secondGone) {
            orphans.push_back(c);
            continue;
        }
        if (c->first_->window() != window_) continue;
        if (c->second_ && c->second_->window() != window_) continue;
        wanted.push_back(c);
    }
    // A constraint whose item was destroyed goes with it.
    for (const auto& c : orphans) c->setActive(false);
    generation_ = registry.generation;
    std::sort(wanted.begin(), wanted.end(), [](const auto& a, const auto& b) { return a->activation() < b->activation(); });

    auto rightToLeft = [](const QWidget* w) { return w && w->layoutDirection() == Qt::RightToLeft; };
    std::unordered_set<const Constraint*> keep;
    keep.reserve(wanted.size());
    for (const auto& c : wanted) keep.insert(c.get());

    bool removed = false;
    for (auto it = entries_.begin(); it != entries_.end();) {
        const Constraint& c = *it->second.constraint;
        const bool stale = !keep.count(&c) || it->second.revision != c.revision() ||
                           it->second.rightToLeft != std::array<bool, 2>{rightToLeft(c.first_), rightToLeft(c.second_)};
        if (stale) {
            if (it->second.id) solver_->remove(*it->second.id);
            it = entries_.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }

    // The widgets taken part: the items, their ancestors up to the window, and the window.
    std::unordered_set<QWidget*> needed{window_.data()};
    for (const auto& c : wanted) {
        for (QWidget* w : {c->first_.data(), c->second_.data()}) {
            for (; w && needed.insert(w).second; w = w->parentWidget()) {
            }
        }
    }
    for (auto it = items_.begin(); it != items_.end();) {
        if (needed.count(it->first) && it->second->widget) {
            ++it;
            continue;
        }
        Item& gone = *it->second;
        for (auto& id : gone.frame) {
            if (id) solver_->remove(*id);
        }
        for (auto& axis : gone.axes) {
            if (axis.hugging) solver_->remove(*axis.hugging);
            if (axis.resistance) solver_->remove(*axis.resistance);
        }
        release(gone);
        it = items_.erase(it);
        removed = true;
    }
    for (QWidget* w : needed) item(w);
    order_.clear();
    for (auto& [_, item] : items_) {
        item->rightToLeft = rightToLeft(item->widget);
        order_.push_back(item.get());
    }
    std::sort(order_.begin(), order_.end(), [](const Item* a, const Item* b) { return a->depth < b->depth; });

    for (const auto& c : wanted) {
        auto [it, inserted] = entries_.try_emplace(c.get());
        if (!inserted) continue;
        it->second.constraint = c;
        it->second.revision = c->revision();
        it->second.rightToLeft = {rightToLeft(c->first_), rightToLeft(c->second_)};
        added.push_back(&it->second);
    }
    return removed;
}

void WindowLayout::release(Item& item) {
    if (!item.widget || item.widget == window_) return;
    item.widget->removeEventFilter(this);
    QObject::disconnect(item.widget, &QObject::destroyed, this, nullptr);
}

WindowLayout::Item& WindowLayout::item(QWidget* widget) {
    auto it = items_.find(widget);
    if (it != items_.end()) return *it->second;
    auto made = std::make_unique<Item>();
    Item& item = *made;
    item.widget = widget;
    item.view = dynamic_cast<ui::View*>(widget);
    if (widget != window_) {
        item.parent = &this->item(widget->parentWidget());
        item.depth = item.parent->depth + 1;
        widget->installEventFilter(this);
        QObject::connect(widget, &QObject::destroyed, this, [this] {
            ++Registry::shared().generation;
            setNeedsUpdateConstraints();
        });
    }
    items_.emplace(widget, std::move(made));
    return item;
}

bool WindowLayout::refresh(Item& item) {
    QWidget* widget = item.widget;
    if (!widget) return true;
    const bool root = widget == window_;
    if (root || item.translates()) {
        for (auto& axis : item.axes) {
            if (axis.hugging) solver_->remove(*axis.hugging);
            if (axis.resistance) solver_->remove(*axis.resistance);
            axis = {};
        }
        // Its frame as it is, relative to its parent's place.
        const QRect g = root ? QRect(QPoint(0, 0), widget->size()) : widget->geometry();
        const std::array<double, 4> values{double(g.x()), double(g.y()), double(g.width()), double(g.height())};
        if (item.frameKept && values == item.frameValues) return true;
        const std::array<const Variable*, 4> variables{&item.x, &item.y, &item.width, &item.height};
        const std::array<const Variable*, 4> origins{root ? nullptr : &item.parent->x, root ? nullptr : &item.parent->y,
                                                     nullptr, nullptr};
        for (int i = 0; i < 4; ++i) {
            if (item.frameKept && item.frame[i] && values[i] == item.frameValues[i]) continue;
            framesChanged_ = true;
            if (item.frame[i] && solver_->setConstant(*item.frame[i], -values[i])) continue;
            if (item.frame[i]) solver_->remove(*item.frame[i]);
            item.frame[i] = solver_->add(equalTo(*variables[i], values[i], origins[i]));
            // The window's size comes first: what now contradicts it is built again after it.
            if (!item.frame[i] && root) return false;
            if (!item.frame[i]) {
                char line[64];
                std::snprintf(line, sizeof line, " keeps its frame (%d, %d, %d, %d)", g.x(), g.y(), g.width(), g.height());
                report(itemName(widget) + line, widget, nullptr);
            }
        }
        item.frameValues = values;
        item.frameKept = true;
        return true;
    }
    if (item.frameKept) {
        for (auto& id : item.frame) {
            if (id) solver_->remove(*id);
            id.reset();
        }
        item.frameKept = false;
    }
    QPointer<WindowLayout> alive(this);
    const QSizeF intrinsic = item.view->intrinsicContentSize();  // the view's own sizeHint()
    if (!alive) return true;  // the window went with it: the caller looks
    for (int a = 0; a < 2; ++a) {
        const auto orientation = a == 0 ? ui::Orientation::horizontal : ui::Orientation::vertical;
        Item::Axis next;
        next.size = a == 0 ? intrinsic.width() : intrinsic.height();
        next.huggingPriority = item.view->contentHuggingPriority(orientation);
        next.resistancePriority = item.view->contentCompressionResistancePriority(orientation);
        next.present = true;
        Item::Axis& axis = item.axes[a];
        // NaN equals itself here: a priority that is not a number is left out once, not every pass.
        auto same = [](LayoutPriority a, LayoutPriority b) { return a == b || (std::isnan(a) && std::isnan(b)); };
        if (axis.present && axis.size == next.size && same(axis.huggingPriority, next.huggingPriority) &&
            same(axis.resistancePriority, next.resistancePriority))
            continue;
        if (axis.hugging) solver_->remove(*axis.hugging);
        if (axis.resistance) solver_->remove(*axis.resistance);
        axis = next;
        if (next.size < 0) continue;
        const Variable& length = a == 0 ? item.width : item.height;
        const std::string side = itemName(widget) + (a == 0 ? ".width" : ".height");
        // Hugging: no larger than the content; compression resistance: no smaller.
        bool held = true;
        auto hold = [&](std::optional<Solver::ConstraintId>& id, Relation relation, LayoutPriority priority) {
            const LinearConstraint linear{Expression{{Term{length, 1}}, -next.size}, relation, priority};
            auto name = [&] { return side + " " + layout::name(relation) + " " + number(next.size) + " @" + number(priority); };
            if (!finite(linear, name, false)) return;
            id = solver_->add(linear);
            held = held && id.has_value();
        };
        hold(axis.hugging, Relation::lessThanOrEqual, next.huggingPriority);
        hold(axis.resistance, Relation::greaterThanOrEqual, next.resistancePriority);
        if (!held) report(side + " keeps its intrinsic " + std::to_string(next.size), widget, nullptr);
    }
    return true;
}

void WindowLayout::appendTerms(Expression& e, QWidget* widget, Attribute attribute, double k) const {
    const Item& it = *items_.at(widget);
    auto term = [&](const Variable& v, double c) { e.terms.push_back(Term{v, c * k}); };
    switch (attribute) {
        case Attribute::notAnAttribute: break;
        case Attribute::left: term(it.x, 1); break;
        case Attribute::top: term(it.y, 1); break;
        case Attribute::width: term(it.width, 1); break;
        case Attribute::height: term(it.height, 1); break;
        case Attribute::right: term(it.x, 1), term(it.width, 1); break;
        case Attribute::bottom: term(it.y, 1), term(it.height, 1); break;
        case Attribute::centerX: term(it.x, 1), term(it.width, 0.5); break;
        case Attribute::centerY: term(it.y, 1), term(it.height, 0.5); break;
        // Right to left, the axis is mirrored: leading is the right edge, counted leftwards.
        case Attribute::leading:
            if (it.rightToLeft) {
                term(it.x, -1), term(it.width, -1);
            } else {
                term(it.x, 1);
            }
            break;
        case Attribute::trailing:
            if (it.rightToLeft) {
                term(it.x, -1);
            } else {
                term(it.x, 1), term(it.width, 1);
            }
            break;
    }
}

void WindowLayout::addEntry(Entry& entry, bool quietly) {
    const Constraint& c = *entry.constraint;
    LinearConstraint linear{Expression{{}, -c.constant()}, c.relation(), c.priority()};
    appendTerms(linear.expression, c.first_, c.firstAttribute_, 1);
    if (c.second_ && c.secondAttribute_ != Attribute::notAnAttribute) {
        appendTerms(linear.expression, c.second_, c.secondAttribute_, -c.multiplier());
    }
    entry.id.reset();
    entry.refused = true;
    if (!finite(linear, [&] { return c.description(); }, quietly)) return;
    entry.id = solver_->add(linear);
    entry.refused = !entry.id;
    if (entry.refused && !quietly) report(c.description(), c.first_, c.second_);
}

bool WindowLayout::finite(const LinearConstraint& linear, const std::function<std::string()>& name, bool quietly) {
    // One number that is not finite would fail the whole window: it goes, as a conflict does.
    if (Solver::isFinite(linear)) return true;
    if (!quietly) log("the constraint " + name() + " is not finite; it is left out");
    return false;
}

void WindowLayout::report(const std::string& leftOut, const QWidget* first, const QWidget* second) const {
    // The required constraints already held that speak of the same widgets.
    std::string conflicts;
    auto touches = [&](const QWidget* w) { return w && (w == first || w == second); };
    std::vector<const Constraint*> held;
    for (const auto& [c, entry] : entries_) {
        if (entry.id && required(c->priority()) && (touches(c->first_) || touches(c->second_))) held.push_back(c);
    }
    std::sort(held.begin(), held.end(), [](const Constraint* a, const Constraint* b) { return a->activation() < b->activation(); });
    for (const Constraint* c : held) conflicts += (conflicts.empty() ? "" : "; ") + c->description();
    for (const QWidget* w : {first, second}) {
        auto it = w ? items_.find(const_cast<QWidget*>(w)) : items_.end();
        if (it == items_.end() || !it->second->frameKept) continue;
        const auto& v = it->second->frameValues;
        char line[96];
        std::snprintf(line, sizeof line, " keeps its frame (%g, %g, %g, %g)", v[0], v[1], v[2], v[3]);
        conflicts += (conflicts.empty() ? "" : "; ") + itemName(w) + line;
    }
    log("unable to satisfy the required constraint " + leftOut + "; it is left out. It conflicts with: " +
        (conflicts.empty() ? "(other required constraints)" : conflicts));
}

bool WindowLayout::apply() {
    // Setting a frame runs the application's code (resize events, event filters): by then a
    // view may be gone, or the window with this layout. Other passes wait (pass()), so the items
    // stay as they are.
    QPointer<WindowLayout> alive(this);
    for (std::size_t i = 0; i < order_.size(); ++i) {
        Item* item = order_[i];
        QWidget* widget = item->widget;
        if (!widget || widget == window_ || item->translates()) continue;
        // Edges rounded in window coordinates, so that neighbours share them exactly.
        const double left = std::round(item->x.value()), top = std::round(item->y.value());
        const double right = std::round(item->x.value() + item->width.value());
        const double bottom = std::round(item->y.value() + item->height.value());
        const QRect frame(int(left - std::round(item->parent->x.value())), int(top - std::round(item->parent->y.value())),
                          std::max(0, int(right - left)), std::max(0, int(bottom - top)));
        if (widget->geometry() == frame) continue;
        widget->setGeometry(frame);
        if (!alive) return false;
    }
    return true;
}

}  // namespace vx::layout
