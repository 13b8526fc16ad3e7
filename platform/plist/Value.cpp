/*
 * Implements dates, the ordered dictionary and value equality. Dates move to and from the system
 * clock through 128-bit nanosecond counts. Dictionary keeps its entries in a vector; indexOf scans
 * that vector while it is small and otherwise probes an open-addressing slot table that set and
 * erase keep in step with it. Reals and dates compare by their bits, and dictionary equality
 * ignores order.
 */
#include "plist/Value.hpp"

#include <bit>
#include <cmath>
#include <functional>

namespace vx::plist {

namespace {

// A nanosecond count shifted by the reference offset, and microsecond counts up to 2^62 times
// 1000, do not fit in int64, so this arithmetic runs in 128 bits.
__extension__ typedef __int128 Int128;

// 2001-01-01T00:00:00Z in nanoseconds since the Unix epoch.
constexpr Int128 referenceDateNanoseconds = static_cast<Int128>(978'307'200) * 1'000'000'000;

// Below this many entries a linear scan beats hashing.
constexpr std::size_t indexThreshold = 8;

// Insertion hashes the stored std::string and lookup hashes the probed view, both through
// string_view, so equal keys always land on the same slot.
std::size_t hashKey(std::string_view key) { return std::hash<std::string_view>{}(key); }

} // namespace

Date Date::fromTimePoint(std::chrono::system_clock::time_point time) {
    const Int128 nanoseconds =
        static_cast<Int128>(std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count()) -
        referenceDateNanoseconds;
    // The long double keeps the integer exact, so the one rounding to double is what decides the bits.
    return Date{static_cast<double>(static_cast<long double>(nanoseconds) / 1e9L)};
}

std::optional<std::chrono::system_clock::time_point> Date::timePoint() const {
    using Clock = std::chrono::system_clock;
    const long double microseconds = std::round(static_cast<long double>(secondsSinceReferenceDate) * 1e6L);
    // NaN fails both comparisons; beyond ±2^62 microseconds no clock tick count could hold it anyway.
    if (!(std::fabs(microseconds) < 0x1p62L)) {
        return std::nullopt;
    }
    const Int128 nanoseconds = static_cast<Int128>(microseconds) * 1000 + referenceDateNanoseconds;
    // Converts nanoseconds into clock ticks whatever the clock's period: with a nanosecond period
    // it is the identity, and with a microsecond period it divides by 1000.
    const Int128 ticks = nanoseconds * Clock::duration::period::den / (Clock::duration::period::num * 1'000'000'000);
    if (ticks < Clock::duration::min().count() || ticks > Clock::duration::max().count()) {
        return std::nullopt;
    }
    return Clock::time_point(Clock::duration(static_cast<Clock::duration::rep>(ticks)));
}

bool operator==(const Date& lhs, const Date& rhs) {
    return std::bit_cast<std::uint64_t>(lhs.secondsSinceReferenceDate) ==
           std::bit_cast<std::uint64_t>(rhs.secondsSinceReferenceDate);
}

// A key given twice keeps its first position and takes the later value, because set replaces in
// place.
Dictionary::Dictionary(std::initializer_list<Entry> entries) {
    reserve(entries.size());
    for (const Entry& entry : entries) {
        set(entry.first, entry.second);
    }
}

std::optional<std::size_t> Dictionary::indexOf(std::string_view key) const {
    if (slots_.empty()) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].first == key) {
                return i;
            }
        }
        return std::nullopt;
    }
    const std::size_t mask = slots_.size() - 1;
    // Linear probing always meets a free slot, since the table keeps at least twice as many slots
    // as entries. A zero slot therefore proves the key is absent, and no deleted markers are
    // needed because erase rebuilds the table.
    for (std::size_t slot = hashKey(key) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t stored = slots_[slot];
        if (stored == 0) {
            return std::nullopt;
        }
        if (entries_[stored - 1].first == key) {
            return stored - 1;
        }
    }
}

const Value* Dictionary::find(std::string_view key) const {
    const std::optional<std::size_t> index = indexOf(key);
    return index ? &entries_[*index].second : nullptr;
}

Value* Dictionary::find(std::string_view key) {
    const std::optional<std::size_t> index = indexOf(key);
    return index ? &entries_[*index].second : nullptr;
}

// Needs a non-empty table that still has a free slot; set and rebuildIndex call it only when that
// holds.
void Dictionary::indexEntry(std::size_t entry) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hashKey(entries_[entry].first) & mask;
    while (slots_[slot] != 0) {
        slot = (slot + 1) & mask;
    }
    slots_[slot] = static_cast<std::uint32_t>(entry + 1);
}

void Dictionary::rebuildIndex() {
    slots_.clear();
    if (entries_.size() <= indexThreshold) {
        return;
    }
    // Example: 9 entries get bit_ceil(18) = 32 slots, which keeps the table at most half full and
    // makes size minus one a usable mask.
    slots_.assign(std::bit_ceil(entries_.size() * 2), 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        indexEntry(i);
    }
}

Value& Dictionary::set(std::string key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return *existing;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    // Example: the 9th entry builds the first table, the 10th fits in the 32 slots and is only
    // indexed, and the 17th needs 34 slots and triggers a rebuild to 64.
    if (entries_.size() > indexThreshold) {
        if (entries_.size() * 2 > slots_.size()) {
            rebuildIndex();
        } else {
            indexEntry(entries_.size() - 1);
        }
    }
    return entries_.back().second;
}

bool Dictionary::erase(std::string_view key) {
    const std::optional<std::size_t> index = indexOf(key);
    if (!index) {
        return false;
    }
    // Erasing shifts each later entry down by one, so every stored index is stale. The table is
    // therefore rebuilt, or dropped once the dictionary is back at the threshold.
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*index));
    rebuildIndex();
    return true;
}

void Dictionary::reserve(std::size_t count) { entries_.reserve(count); }

bool operator==(const Dictionary& lhs, const Dictionary& rhs) {
    if (lhs.size() != rhs.size()) {
        return false;
    }
    // The sizes match and keys are unique, so finding every left key with an equal value on the
    // right proves both dictionaries hold the same entries.
    for (const auto& [key, value] : lhs) {
        const Value* other = rhs.find(key);
        if (other == nullptr || !(*other == value)) {
            return false;
        }
    }
    return true;
}

std::string_view kindName(Kind kind) {
    switch (kind) {
    case Kind::boolean: return "boolean";
    case Kind::integer: return "integer";
    case Kind::real: return "real";
    case Kind::string: return "string";
    case Kind::data: return "data";
    case Kind::date: return "date";
    case Kind::array: return "array";
    case Kind::dictionary: return "dictionary";
    }
    return "value";
}

Kind Value::kind() const {
    static constexpr Kind kinds[] = {Kind::boolean, Kind::integer, Kind::integer, Kind::real,  Kind::string,
                                     Kind::data,    Kind::date,    Kind::array,   Kind::dictionary};
    // The table follows the order of the Storage alternatives; both integer alternatives report
    // integer.
    return kinds[storage_.index()];
}

bool operator==(const Value& lhs, const Value& rhs) {
    if (lhs.storage_.index() != rhs.storage_.index()) {
        return false;
    }
    // Reals compare by their bits, so a NaN equals a NaN with the same bits and -0.0 differs from
    // 0.0.
    if (const double* real = lhs.ifReal()) {
        return std::bit_cast<std::uint64_t>(*real) == std::bit_cast<std::uint64_t>(*rhs.ifReal());
    }
    // Other alternatives compare through variant equality, which reaches Date's bitwise comparison
    // and recurses into arrays and dictionaries.
    return lhs.storage_ == rhs.storage_;
}

} // namespace vx::plist
