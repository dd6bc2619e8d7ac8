// Evaluation and building of travel-time functions.
#include "duration.h"
#include "block_arena.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace {

// Non-decreasing starts, none of them NaN (a NaN start is never at or after any clock).
bool starts_in_order(std::vector<Time> const &runs) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
        float const start = runs[i].get<0>();
        if (!(start == start) || (i > 0 && !(runs[i - 1].get<0>() <= start)))
            return false;
    }
    return true;
}

// The first of the n > 0 runs, sorted by start, whose start is not below t (t is not NaN). Starts
// are mostly spread over a day, so the search begins where t would lie if they were spread
// evenly and widens from there: a few probes where a plain halving would miss the cache each time.
Time const *first_not_before(Time const *runs, std::size_t n, float t) {
    float const first = runs[0].get<0>(), last = runs[n - 1].get<0>();
    if (!(first < t))
        return runs;
    if (last < t)
        return runs + n;
    // runs[lo - 1] < t <= runs[hi], with lo <= hi: the answer lies in [lo, hi].
    std::size_t lo = 1, hi = n - 1;
    double const span = static_cast<double>(last) - first;
    if (lo < hi && std::isfinite(span)) {
        double const at = (static_cast<double>(t) - first) / span * static_cast<double>(n - 1);
        std::size_t const guess =
            std::min(hi, std::max(lo, static_cast<std::size_t>(at)));  // 0 < at <= n - 1
        std::size_t step = 1;
        if (runs[guess].get<0>() < t) {
            lo = guess + 1;
            for (std::size_t p; (p = lo + step - 1) < hi; step <<= 1) {
                if (!(runs[p].get<0>() < t)) {
                    hi = p;
                    break;
                }
                lo = p + 1;
            }
        } else {
            hi = guess;
            for (; hi >= lo + step; step <<= 1) {
                std::size_t const p = hi - step;
                if (runs[p].get<0>() < t) {
                    lo = p + 1;
                    break;
                }
                hi = p;
            }
        }
    }
    while (lo < hi) {
        std::size_t const mid = lo + (hi - lo) / 2;
        if (runs[mid].get<0>() < t)
            lo = mid + 1;
        else
            hi = mid;
    }
    return runs + lo;
}

// What run_order says of a timetable of n runs; beyond its 31 bits the order is never known.
std::uint32_t order_of(std::size_t n, bool in_order) {
    if (n >= Duration::out_of_order)
        return ~std::uint32_t(0);
    return static_cast<std::uint32_t>(n) | (in_order ? 0 : Duration::out_of_order);
}

// The exponent of the lowest bit set in run r's arrival minus its start; false where that
// difference is not above 0 and finite. From the bits: loading pays this for every run.
bool offset_exponent(Time const &r, int &exponent) {
    double const d = static_cast<double>(r.get<1>()) - r.get<0>();
    if (!(d > 0 && d <= std::numeric_limits<double>::max()))
        return false;
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    // Two floats differ by at least 2^-149, so d is a normal double with its implicit bit.
    std::uint64_t const mantissa = (bits & ((std::uint64_t(1) << 52) - 1)) | std::uint64_t(1) << 52;
    exponent = static_cast<int>(bits >> 52) - 1075 + __builtin_ctzll(mantissa);
    return true;
}

// 2^e for -126 <= e <= 127.
float power_of_two(int e) {
    std::uint32_t const bits = static_cast<std::uint32_t>(e + 127) << 23;
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// 2^e for -1022 <= e <= 1023.
double power_of_two_double(int e) {
    std::uint64_t const bits = static_cast<std::uint64_t>(e + 1023) << 52;
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Run r's arrival as its start plus `offset` units of 2^unit (-126 <= unit <= 127), exactly, with
// offset below 2^24.
bool arrival_offset(Time const &r, int unit, std::uint32_t &offset) {
    float const start = r.get<0>(), arrival = r.get<1>();
    double const d = (static_cast<double>(arrival) - start) * power_of_two_double(-unit);
    if (!(d >= 0 && d < 16777216.0))
        return false;
    offset = static_cast<std::uint32_t>(d);
    float const back = start + static_cast<float>(offset) * power_of_two(unit);
    return offset == d && std::memcmp(&back, &arrival, sizeof back) == 0;
}

// A word of a day set's bits, which tells most sets apart at the cost of one comparison.
std::uint64_t fingerprint(Services const &days) {
    static_assert(sizeof days % sizeof(std::uint64_t) == 0, "a day set is whole words");
    std::uint64_t words[sizeof days / sizeof(std::uint64_t)];
    std::memcpy(words, &days, sizeof days);
    std::uint64_t print = 0;
    for (std::uint64_t w : words)
        print ^= w;
    return print;
}

// For each day d that `days` holds, bit `bit` of masks[d * stride]; eight days at a time, each
// byte of the day set spread over eight bytes by a table.
void set_day_bits(unsigned char *masks, std::size_t stride, Services const &days, unsigned bit) {
    struct Spread {
        std::uint64_t of[256] = {};  // byte j of of[b]: bit j of b
        constexpr Spread() {
            for (unsigned b = 0; b < 256; ++b) {
                of[b] = 0;
                for (unsigned j = 0; j < 8; ++j)
                    of[b] |= static_cast<std::uint64_t>(b >> j & 1) << (8 * j);
            }
        }
    };
    static constexpr Spread spread{};
    Services const low_word(~0ull);
    std::uint64_t const words[2] = {(days & low_word).to_ullong(), (days >> 64).to_ullong()};
    for (std::size_t group = 0; group < 16; ++group) {
        std::uint64_t const bytes = spread.of[words[group / 8] >> (8 * (group % 8)) & 0xff] << bit;
        unsigned char *at = masks + 8 * group * stride;
        if (stride == 1 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
            std::uint64_t m;
            std::memcpy(&m, at, sizeof m);
            m |= bytes;
            std::memcpy(at, &m, sizeof m);
        } else {
            for (std::size_t j = 0; j < 8; ++j)
                at[j * stride] |= static_cast<unsigned char>(bytes >> (8 * j));
        }
    }
}

// Rounds n up to a multiple of 8, so that what follows is aligned for its fields.
std::size_t aligned(std::size_t n) { return (n + 7) & ~std::size_t(7); }

}  // namespace

Start_buckets::Block *Start_buckets::make(std::size_t capacity, std::size_t copy_capacity,
                                          std::size_t mask_bytes) noexcept {
    if (!mask_bytes)
        copy_capacity = 0;
    std::size_t const copies_at = aligned(sizeof(Block) + capacity * sizeof(std::uint16_t));
    std::size_t const masks_at = copies_at + copy_capacity * sizeof(Copied_run);
    std::size_t const reps_at = aligned(masks_at + (mask_bytes ? 128 * mask_bytes + 3 : 0));
    std::size_t const bytes = reps_at + (mask_bytes ? max_sets * sizeof(std::uint16_t) : 0);
    Block *b = static_cast<Block *>(block_arena::serves_timetables
                                        ? block_arena::allocate(bytes)
                                        : ::operator new(bytes, std::nothrow));
    if (b) {
        b->runs = b->buckets = b->built = 0;
        b->sets = 0;
        b->mask_bytes = static_cast<std::uint8_t>(mask_bytes);
        b->layout = Layout{static_cast<std::uint16_t>(capacity),
                           static_cast<std::uint16_t>(copy_capacity),
                           static_cast<std::uint32_t>(bytes),
                           static_cast<std::uint32_t>(copies_at),
                           static_cast<std::uint32_t>(masks_at),
                           static_cast<std::uint32_t>(reps_at)};
        if (mask_bytes)
            std::memset(b->masks(), 0, 128 * mask_bytes + 3);
    }
    return b;
}

// A copy without room to spare.
Start_buckets::Block *Start_buckets::copy_of(Block const &o) noexcept {
    Block *b = make(o.buckets + 1u, o.runs, o.mask_bytes);
    if (b) {
        Layout const layout = b->layout;
        *b = o;
        b->layout = layout;
        std::memcpy(b->below(), o.below(), (o.buckets + 1u) * sizeof(std::uint16_t));
        if (o.mask_bytes) {
            std::memcpy(b->copies(), o.copies(), o.runs * sizeof(Copied_run));
            std::memcpy(b->masks(), o.masks(), 128 * o.mask_bytes + 3);
            std::memcpy(b->reps(), o.reps(), o.sets * sizeof(std::uint16_t));
        }
    }
    return b;
}

Start_buckets &Start_buckets::operator=(Start_buckets const &other) noexcept {
    if (this != &other)
        *this = Start_buckets(other);
    return *this;
}

Start_buckets &Start_buckets::operator=(Start_buckets &&other) noexcept {
    std::swap(block_, other.block_);
    return *this;
}

void Start_buckets::release() noexcept {
    if (block_arena::serves_timetables)
        block_arena::deallocate(block_, block_->layout.bytes);
    else
        ::operator delete(block_);
    block_ = nullptr;
}

void Start_buckets::follow(std::vector<Time> const &runs, bool room) noexcept {
    std::size_t const n = runs.size();
    if (n < min_runs || n > max_runs) {
        clear();
        return;
    }
    // Afresh when the runs have doubled since, so that the buckets keep to their range.
    if (!block_ || block_->runs > n || n >= 2u * block_->built || !count(runs))
        count_afresh(runs, room);
}

// Counts the runs beyond block_->runs into the buckets there are, and copies them where the block
// holds copies; false when they do not fit. `ids`, where given, holds every run's day set number,
// numbered in order of first use, from a pass that found the block's unit fit for every run.
bool Start_buckets::count(std::vector<Time> const &runs, std::uint8_t const *ids) noexcept {
    Block &b = *block_;
    std::uint16_t *below = b.below();
    for (std::size_t i = b.runs; i < runs.size(); ++i) {
        double const at = (static_cast<double>(runs[i].get<0>()) - b.first) * b.scale;
        if (!(at >= 0 && at < b.layout.capacity - 1))
            return false;
        std::size_t const k = static_cast<std::size_t>(at);
        if (k + 1 < b.buckets)
            return false;  // not in order after all
        std::uint32_t offset = 0;
        std::size_t set = 0;
        if (b.mask_bytes) {
            if (i >= b.layout.copy_capacity)
                return false;
            Services const &days = runs[i].get<2>();
            std::uint16_t *reps = b.reps();
            bool fits = true;
            if (ids) {
                set = ids[i];
            } else {
                while (set < b.sets && !(runs[reps[set]].get<2>() == days))
                    ++set;
                int exponent;
                if (offset_exponent(runs[i], exponent) && exponent < b.unit_exponent)
                    return false;  // a finer unit is needed
                fits = set < max_sets;
            }
            if (!fits || !arrival_offset(runs[i], b.unit_exponent, offset)) {
                b.mask_bytes = 0;  // evaluated on the runs from now on
            } else if (set == b.sets) {
                if (set == 8u * b.mask_bytes)
                    return false;  // wider masks are needed
                reps[set] = static_cast<std::uint16_t>(i);
                ++b.sets;
                set_day_bits(b.masks() + set / 8, b.mask_bytes, days, set % 8);
            }
        }
        for (std::size_t j = b.buckets; j <= k; ++j)  // buckets that no run reached so far
            below[j] = static_cast<std::uint16_t>(i);
        if (k >= b.buckets)
            b.buckets = static_cast<std::uint16_t>(k + 1);
        below[b.buckets] = static_cast<std::uint16_t>(i + 1);
        if (b.mask_bytes)
            b.copies()[i] =
                Copied_run{runs[i].get<0>(), offset << 8 | static_cast<std::uint32_t>(set)};
        b.runs = static_cast<std::uint16_t>(i + 1);
    }
    return true;
}

void Start_buckets::count_afresh(std::vector<Time> const &runs, bool room) noexcept {
    clear();
    std::size_t const n = runs.size();
    double const first = runs.front().get<0>(), span = static_cast<double>(runs.back().get<0>()) - first;
    double const scale = static_cast<double>(n) / span;
    // Equal or infinite starts cannot be told apart by buckets; a search of the runs can.
    if (!(span > 0) || !std::isfinite(scale) || !(scale > 0))
        return;
    // Every run's day set number, and the unit: no copies where there are too many sets or where
    // an arrival cannot be told by a whole offset. Loading pays this for every run, so the sets
    // are told apart by a word of their bits first, the previous run's set tried before the rest.
    std::unique_ptr<std::uint8_t[]> ids(new (std::nothrow) std::uint8_t[n]);
    bool copies = ids != nullptr;
    Services const *sets[max_sets];
    std::uint64_t prints[max_sets];
    // Set numbers plus one by a hash of the fingerprint, 0 for none: twice as many as there can be.
    std::uint8_t slots[2 * max_sets] = {};
    std::size_t set_count = 0, set = 0;
    int unit = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < n && copies; ++i) {
        int exponent = 0;
        copies = offset_exponent(runs[i], exponent);
        unit = std::min(unit, exponent);
        Services const &days = runs[i].get<2>();
        std::uint64_t const print = fingerprint(days);
        if (!(set < set_count && prints[set] == print && *sets[set] == days)) {
            std::size_t slot = static_cast<std::size_t>((print * 0x9e3779b97f4a7c15u) >> 58);
            while (slots[slot] && !(prints[slots[slot] - 1] == print && *sets[slots[slot] - 1] == days))
                slot = (slot + 1) % (2 * max_sets);
            if (!slots[slot]) {
                if (set_count == max_sets) {
                    copies = false;
                    break;
                }
                prints[set_count] = print;
                sets[set_count++] = &days;
                slots[slot] = static_cast<std::uint8_t>(set_count);
            }
            set = slots[slot] - 1u;
        }
        ids[i] = static_cast<std::uint8_t>(set);
    }
    // A unit that floats hold as a normal number, so that each offset times it is exact.
    copies = copies && unit >= -126 && unit <= 127;
    std::size_t const mask_bytes = !copies ? 0 : set_count <= 8 ? 1 : set_count <= 16 ? 2 : 4;
    // The last run's bucket is n, give or take rounding; room for half as many again to come.
    std::size_t const capacity = n + 3 + (room ? n / 2 : 0);
    block_ = make(capacity, n + (room ? n / 2 : 0), mask_bytes);
    if (!block_)
        return;
    block_->first = static_cast<float>(first);
    block_->scale = scale;
    block_->unit_exponent = static_cast<std::int16_t>(copies ? unit : 0);
    block_->unit = power_of_two(block_->unit_exponent);
    block_->below()[0] = 0;
    // Rounding beyond all expectation: no buckets rather than wrong ones.
    if (!count(runs, copies ? ids.get() : nullptr)) {
        clear();
        return;
    }
    block_->built = static_cast<std::uint16_t>(n);
}

Duration::Duration() : const_duration(-1), run_order(0) {}

Duration::Duration(float d) : run_order(0) {
    // Truncation must stay defined: NaN and values beyond int would be undefined behaviour.
    double t = std::trunc(static_cast<double>(d));
    if (!(t >= -2147483648.0 && t <= 2147483647.0))
        throw std::range_error("Duration: value does not fit a 32-bit int");
    const_duration = static_cast<int>(t);
}

float Duration::operator()(float t, int day) const {
    if (const_duration >= 0)
        return t + const_duration;
    float arrival;
    if (!taken_arrival(t, day, arrival))
        throw No_traffic();
    return arrival;
}

Time const *Duration::searched_run(float t, int day) const {
    // Days outside the 128-day set match no run; the set is never read beyond its end.
    if (day < 0 || day >= 128)
        return nullptr;
    std::size_t const d = static_cast<std::size_t>(day);
    Time const *run = timetable.data(), *const end = run + timetable.size();
    if (run_order == timetable.size() && !(run_order & out_of_order) && run != end) {
        if (!(t == t))
            return nullptr;  // NaN: no run leaves at or after it
        // Every run before the first start >= t has left; every run from there on leaves at
        // or after t, so the first of them on the day is the first match in insertion order.
        for (run = first_not_before(run, timetable.size(), t); run != end; ++run)
            if (run->get<2>()[d])
                return run;
    } else {
        for (; run != end; ++run)
            if (t <= run->get<0>() && run->get<2>()[d])
                return run;
    }
    return nullptr;
}

Services parse_services(char const *services, std::size_t size) {
    std::size_t n = size < 128 ? size : 128;
    Services days;
    for (std::size_t i = 0; i < n; ++i) {
        char c = services[i];
        if (c == '1') {
            days[n - 1 - i] = true;  // unchecked: the position is below 128 by construction
        } else if (c != '0') {
            unsigned char const u = static_cast<unsigned char>(c);
            char shown[8];
            if (u >= 0x20 && u < 0x7f)
                std::snprintf(shown, sizeof shown, "'%c'", c);
            else
                std::snprintf(shown, sizeof shown, "'\\x%02x'", u);
            throw std::invalid_argument("day set: character " + std::string(shown) +
                                        " at position " + std::to_string(i) +
                                        " is neither '0' nor '1'");
        }
    }
    return days;
}

Services parse_services(std::string const &services) {
    return parse_services(services.data(), services.size());
}

void Duration::append(float start, float arrival, std::string const &services) {
    if (!(start < arrival))
        throw std::invalid_argument("precondition failed: start < arrival");
    Services days = parse_services(services);
    std::size_t const n = timetable.size();
    if ((run_order & ~out_of_order) != n)  // runs were added behind our back
        note_runs();
    bool const in_order = run_order == n && (n == 0 || timetable.back().get<0>() <= start);
    timetable.push_back(Time(start, arrival, days));
    run_order = order_of(n + 1, in_order);
    if (in_order)
        starts.follow(timetable, true);
    else
        starts.clear();
}

void Duration::note_runs() {
    bool const in_order = starts_in_order(timetable);
    run_order = order_of(timetable.size(), in_order);
    starts.clear();  // the runs may have changed anywhere
    if (in_order)
        starts.follow(timetable, false);
}
