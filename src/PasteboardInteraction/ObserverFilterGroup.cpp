#include "PasteboardInteraction/ObserverFilterGroup.hpp"

#include <stdexcept>
#include <utility>

namespace vx {

Pasteboard::ObserverFilterGroup::ObserverFilterGroup(std::vector<std::shared_ptr<PasteboardExtractorFilter>> filters,
                                                     Condition condition)
    : filters_(std::move(filters)), condition_(condition) {
    for (const auto& filter : filters_) {
        if (!filter) {
            throw std::invalid_argument("ObserverFilterGroup members must not be null");
        }
    }
}

std::string Pasteboard::ObserverFilterGroup::name() const {
    std::string result = "Filter group: [";
    bool first = true;
    for (const auto& filter : filters_) {
        if (!first) {
            result += ", ";
        }
        first = false;
        result += '"';
        for (char c : filter->name()) {
            if (c == '\\' || c == '"') {
                result += '\\';
            }
            result += c;
        }
        result += '"';
    }
    result += ']';
    return result;
}

bool Pasteboard::ObserverFilterGroup::passes(const PasteboardExtractor::Item& item) const {
    const bool deciding = condition_ == Condition::any;
    for (const auto& filter : filters_) {
        if (filter->passes(item) == deciding) {
            return deciding;
        }
    }
    return !deciding;
}

}  // namespace vx
