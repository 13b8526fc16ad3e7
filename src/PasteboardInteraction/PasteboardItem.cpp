#include "PasteboardInteraction/PasteboardItem.hpp"

#include <bit>
#include <cstdint>
#include <utility>

namespace vx {

namespace {

void combine(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

PasteboardItem PasteboardItem::text(PasteboardChangeCount changeCount, std::string text,
                                    RunningApplication application, double time) {
    return PasteboardItem(changeCount, std::move(text), std::move(application), time);
}

PasteboardItem::PasteboardItem(const PasteboardExtractor::Item& item)
    : PasteboardItem(item.pasteboardChangeCount, item.value, item.application, item.time) {}

PasteboardItem::PasteboardItem(PasteboardExtractor::Item&& item)
    : PasteboardItem(item.pasteboardChangeCount, std::move(item.value), std::move(item.application), item.time) {}

PasteboardItem::PasteboardItem(PasteboardChangeCount changeCount, std::string text, RunningApplication application,
                               double time)
    : changeCount_(changeCount), text_(std::move(text)), application_(std::move(application)), time_(time) {}

bool operator==(const PasteboardItem& a, const PasteboardItem& b) {
    return a.changeCount_ == b.changeCount_ && a.text_ == b.text_ && a.application_ == b.application_ &&
           a.time_ == b.time_;
}

std::size_t PasteboardItem::hashValue() const noexcept {
    constexpr std::size_t textCase = 0;
    std::size_t seed = textCase;
    combine(seed, std::hash<PasteboardChangeCount>{}(changeCount_));
    combine(seed, std::hash<std::string>{}(text_));
    combine(seed, std::hash<RunningApplication>{}(application_));
    // +0.0 and -0.0 are equal, so they must hash alike.
    const double time = time_ == 0 ? 0.0 : time_;
    combine(seed, std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(time)));
    return seed;
}

}  // namespace vx
