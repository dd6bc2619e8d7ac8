// Evaluation and building of travel-time functions.
#include "duration.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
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

}  // namespace

Start_buckets::Block *Start_buckets::make(std::size_t capacity) noexcept {
    Block *b = static_cast<Block *>(
        ::operator new(sizeof(Block) + capacity * sizeof(std::uint16_t), std::nothrow));
    if (b) {
        b->runs = b->buckets = b->built = 0;
        b->capacity = static_cast<std::uint16_t>(capacity);
    }
    return b;
}

Start_buckets::Block *Start_buckets::copy_of(Block const &o) noexcept {
    Block *b = make(o.buckets + 1u);
    if (b) {
        *b = o;
        b->capacity = static_cast<std::uint16_t>(o.buckets + 1u);
        std::memcpy(b->below(), o.below(), (o.buckets + 1u) * sizeof(std::uint16_t));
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

// Counts the runs beyond block_->runs into the buckets there are; false when they do not fit.
bool Start_buckets::count(std::vector<Time> const &runs) noexcept {
    Block &b = *block_;
    std::uint16_t *below = b.below();
    for (std::size_t i = b.runs; i < runs.size(); ++i) {
        double const at = (static_cast<double>(runs[i].get<0>()) - b.first) * b.scale;
        if (!(at >= 0 && at < b.capacity - 1))
            return false;
        std::size_t const k = static_cast<std::size_t>(at);
        if (k + 1 < b.buckets)
            return false;  // not in order after all
        for (std::size_t j = b.buckets; j <= k; ++j)  // buckets that no run reached so far
            below[j] = static_cast<std::uint16_t>(i);
        if (k >= b.buckets)
            b.buckets = static_cast<std::uint16_t>(k + 1);
        below[b.buckets] = static_cast<std::uint16_t>(i + 1);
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
    // The last run's bucket is n, give or take rounding; room for half as many again to come.
    std::size_t const capacity = n + 3 + (room ? n / 2 : 0);
    block_ = make(capacity);
    if (!block_)
        return;
    block_->first = static_cast<float>(first);
    block_->scale = scale;
    block_->below()[0] = 0;
    if (!count(runs)) {  // rounding beyond all expectation: no buckets rather than wrong ones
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
    Time const *run = taken_run(t, day);
    if (!run)
        throw No_traffic();
    return run->get<1>();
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
