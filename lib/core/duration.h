// Travel-time function of an edge: a whole-number constant, or a timetable of runs on day sets.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/tuple/tuple.hpp>

// Bit d set: the run operates on day d (0..127).
typedef std::bitset<128> Services;

// One timetable run: start, arrival, services.
typedef boost::tuple<float, float, Services> Time;

// Thrown by evaluation when the timetable has no usable run.
struct No_traffic {};

// Where a clock falls among the starts of a timetable in order, found without reading the runs:
// the range of the starts cut into equal buckets, about one run each, and for every bucket the
// number of runs that start in the buckets below it. Derived data in a block of its own, which
// Duration keeps in step with its runs; a copy gets its own, and where memory for it cannot be
// had there is none (the search then works on the runs alone).
class Start_buckets {
public:
    // Fewer runs take no more cache lines than the buckets would; more do not fit 16-bit counts.
    static constexpr std::size_t min_runs = 8, max_runs = 32768;

    // Inline where there are no buckets, as for every constant duration: loading and freeing
    // millions of edges must not pay a call each.
    Start_buckets() = default;
    Start_buckets(Start_buckets const &other) noexcept
        : block_(other.block_ ? copy_of(*other.block_) : nullptr) {}
    Start_buckets(Start_buckets &&other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    Start_buckets &operator=(Start_buckets const &other) noexcept;
    Start_buckets &operator=(Start_buckets &&other) noexcept;
    ~Start_buckets() { clear(); }

    // The number of leading runs counted; 0 when there are no buckets.
    std::size_t runs() const { return block_ ? block_->runs : 0; }

    // Counts `runs`, whose starts are in order: the ones beyond runs() when the buckets can take
    // them (runs appended one by one cost constant time each), else all of them afresh. `room`:
    // leave room for more runs to come.
    void follow(std::vector<Time> const &runs, bool room) noexcept;
    void clear() noexcept {
        if (block_)
            release();
    }

    // For clock t (not NaN) with runs() > 0: every run before the index returned leaves before t,
    // and the first run that leaves at or after t is no later than the first of the next bucket.
    std::size_t search_from(float t) const {
        // Rounding keeps this monotonic in t, so a run and a clock with the same start fall alike.
        double const at = (static_cast<double>(t) - block_->first) * block_->scale;
        std::size_t const buckets = block_->buckets;
        std::size_t const k =
            !(at >= 0) ? 0 : at < buckets ? static_cast<std::uint32_t>(at) : buckets;
        return block_->below()[k];
    }

private:
    // below()[k] for k <= buckets: the runs in buckets 0 to k - 1; `capacity` entries in all.
    struct Block {
        double scale;  // buckets per unit of time from `first` on
        float first;   // start of run 0
        std::uint16_t runs, buckets, capacity, built;  // `built`: runs at the last full count
        std::uint16_t *below() { return reinterpret_cast<std::uint16_t *>(this + 1); }
        std::uint16_t const *below() const { return reinterpret_cast<std::uint16_t const *>(this + 1); }
    };
    static Block *make(std::size_t capacity) noexcept;
    static Block *copy_of(Block const &b) noexcept;
    void release() noexcept;
    bool count(std::vector<Time> const &runs) noexcept;
    void count_afresh(std::vector<Time> const &runs, bool room) noexcept;
    Block *block_ = nullptr;
};

struct Duration {
    int const_duration;  // >= 0: constant mode; negative: timetable mode
    // What append and loading learnt about the order of the runs, so that evaluation needs no
    // check of its own: the timetable size for which the starts were found non-decreasing, or
    // that size plus out_of_order when they were not. At any other size (runs pushed onto
    // timetable directly) evaluation scans. After changing runs in place, call note_runs().
    // It sits where const_duration's padding was.
    std::uint32_t run_order;
    std::vector<Time> timetable;  // runs in append order; read only in timetable mode
    // Kept by append and note_runs for runs in order; never set directly.
    Start_buckets starts;

    static constexpr std::uint32_t out_of_order = 0x80000000u;
    static constexpr std::size_t window = 4;  // runs that taken_run tests at once

    Duration();
    // Truncates toward zero; NaN or a value outside the 32-bit int range throws std::range_error.
    Duration(float d);

    // Arrival clock time when leaving at t on day `day`; throws No_traffic. The first run in
    // insertion order that leaves at or after t on that day; where the starts are known to be in
    // order, that is the first run on the day from the first start >= t on, which is searched for.
    float operator()(float t, int day) const;

    // The run that timetable mode takes when leaving at t on `day`, whatever the mode: the first in
    // insertion order that leaves at or after t on that day; nullptr where operator() throws.
    Time const *taken_run(float t, int day) const {
        std::size_t const n = timetable.size();
        if (run_order != n || starts.runs() != n || n == 0 || !(t == t) ||
            static_cast<unsigned>(day) >= 128)
            return searched_run(t, day);  // all other cases, NaN and odd days among them
        std::size_t const d = static_cast<std::size_t>(day);
        Time const *run = timetable.data() + starts.search_from(t), *const end = timetable.data() + n;
        // Mostly the run taken is among the next few: they are tested at once, without a branch
        // on any comparison, so that the evaluations of a label's edges overlap in the processor.
        if (static_cast<std::size_t>(end - run) >= window) {
            unsigned taken = 0;
            for (std::size_t i = 0; i < window; ++i)
                taken |= static_cast<unsigned>(!(run[i].get<0>() < t) & run[i].get<2>()[d]) << i;
            if (taken)
                return run + __builtin_ctz(taken);
            run += window;
        }
        while (run != end && run->get<0>() < t)
            ++run;
        // Every run from here on leaves at or after t: the first on the day is the one taken.
        for (; run != end; ++run)
            if (run->get<2>()[d])
                return run;
        return nullptr;
    }

    // Adds one run. Throws std::invalid_argument for a bad services string or when
    // start < arrival does not hold; nothing is stored then.
    void append(float start, float arrival, std::string const &services);

    // Records whether the runs now in timetable are in non-decreasing start order.
    void note_runs();

private:
    Time const *searched_run(float t, int day) const;
};

// The standard library's string-to-bitset rule: the first min(size, 128) characters, the last of
// them bit 0; throws std::invalid_argument naming a character other than '0' or '1' and its position.
Services parse_services(std::string const &services);
Services parse_services(char const *services, std::size_t size);
