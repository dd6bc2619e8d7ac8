// Travel-time function of an edge: a whole-number constant, or a timetable of runs on day sets.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <boost/tuple/tuple.hpp>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Bit d set: the run operates on day d (0..127).
typedef std::bitset<128> Services;

// One timetable run: start, arrival, services.
typedef boost::tuple<float, float, Services> Time;

// Thrown by evaluation when the timetable has no usable run.
struct No_traffic {};

// Where a clock falls among the starts of a timetable in order, found without reading the runs:
// the range of the starts cut into equal buckets, about one run each, and for every bucket the
// number of runs that start in the buckets below it. Where every run's arrival is its start plus
// fewer than 2^24 units of one power of two, and the timetable has at most 32 distinct day sets,
// the block also holds a copy of the runs, 8 bytes each (start, that count, the day set's
// number), and for every day a bit per day set, so that evaluation reads this one block and
// never the runs. Derived data in a block of its own (from the block arena, whose regions may be
// huge pages), which Duration keeps in step with its runs; a copy gets its own, and where memory
// for it cannot be had there is none (the search then works on the runs alone).
class Start_buckets {
public:
    // Fewer runs take no more cache lines than the buckets would; more do not fit 16-bit counts.
    static constexpr std::size_t min_runs = 8, max_runs = 32768;
    // Day sets a block can number; a timetable with more is evaluated on its runs.
    static constexpr std::size_t max_sets = 32;
    static constexpr std::size_t window = 4;  // runs that are tested at once
    static_assert(max_runs <= 0xffff, "a run's index fits 16 bits");
    static_assert(min_runs >= 2 * window, "a timetable with copies fills two windows");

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
    // The number of leading runs copied into the block; 0 when it holds no copies.
    std::size_t copied() const { return block_ && block_->mask_bytes ? block_->runs : 0; }
    // Bytes of the block; 0 when there is none.
    std::size_t bytes() const { return block_ ? block_->layout.bytes : 0; }

    // Starts loading the block's first line, which every search of it reads.
    void prefetch() const {
        if (block_)
            __builtin_prefetch(block_);
    }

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
    std::size_t search_from(float t) const { return block_->below()[bucket(t)]; }

    // What evaluating the copies for one day reads of the block's first line, taken out of it
    // once, so that a search can keep it beside its own data.
    struct Copy_view;

private:
    // The bucket of clock t among `buckets` from `first` on, `scale` per unit of time. Rounding
    // keeps this monotonic in t, so a run and a clock with the same start fall alike.
    static std::size_t bucket_of(float t, float first, double scale, std::size_t buckets) {
        double const at = (static_cast<double>(t) - first) * scale;
        return !(at >= 0) ? 0 : at < buckets ? static_cast<std::uint32_t>(at) : buckets;
    }
    std::size_t bucket(float t) const {
        return bucket_of(t, block_->first, block_->scale, block_->buckets);
    }

    // A run's copy: its start, and its arrival minus the start in units, times 256, plus its day
    // set's number.
    struct Copied_run {
        float start;
        std::uint32_t code;
    };
    // Where the parts of a block lie: set by make(), and not what a copy takes from the original.
    struct Layout {
        std::uint16_t capacity;       // entries of below()
        std::uint16_t copy_capacity;  // runs the copies have room for
        std::uint32_t bytes, copies_at, masks_at, reps_at;
    };
    // Followed in one allocation by below(), copies(), masks() and reps(), at offsets set by make().
    struct Block {
        double scale;  // buckets per unit of time from `first` on
        float first;   // start of run 0
        float unit;    // 2^unit_exponent: a copied run arrives a whole number of these after its start
        std::int16_t unit_exponent;
        std::uint16_t runs, buckets, built;  // `built`: runs at the last full count
        std::uint8_t sets;                   // day sets numbered so far
        std::uint8_t mask_bytes;  // per day: 1, 2 or 4 (up to 8, 16, 32 sets); 0: no copies
        Layout layout;
        // below()[k] for k <= buckets: the runs in buckets 0 to k - 1.
        std::uint16_t *below() { return reinterpret_cast<std::uint16_t *>(this + 1); }
        std::uint16_t const *below() const {
            return reinterpret_cast<std::uint16_t const *>(this + 1);
        }
        Copied_run *copies() { return reinterpret_cast<Copied_run *>(at(layout.copies_at)); }
        Copied_run const *copies() const {
            return reinterpret_cast<Copied_run const *>(at(layout.copies_at));
        }
        // mask_bytes bytes per day, bit s for day set s; three more bytes so that any day reads four.
        unsigned char *masks() { return at(layout.masks_at); }
        unsigned char const *masks() const { return at(layout.masks_at); }
        // For each day set, a run that has it: new runs are numbered by comparing with these.
        std::uint16_t *reps() { return reinterpret_cast<std::uint16_t *>(at(layout.reps_at)); }
        std::uint16_t const *reps() const {
            return reinterpret_cast<std::uint16_t const *>(at(layout.reps_at));
        }
        unsigned char *at(std::uint32_t offset) {
            return reinterpret_cast<unsigned char *>(this) + offset;
        }
        unsigned char const *at(std::uint32_t offset) const {
            return reinterpret_cast<unsigned char const *>(this) + offset;
        }
    };
    static Block *make(std::size_t capacity, std::size_t copy_capacity,
                       std::size_t mask_bytes) noexcept;
    static Block *copy_of(Block const &b) noexcept;
    void release() noexcept;
    bool count(std::vector<Time> const &runs, std::uint8_t const *ids = nullptr) noexcept;
    void count_afresh(std::vector<Time> const &runs, bool room) noexcept;
    Block *block_ = nullptr;

public:
    // The view of the copies for `day` (< 128) where copied() > 0.
    Copy_view copy_view(std::size_t day) const;
};

struct Start_buckets::Copy_view {
    double scale;
    float first, unit;
    std::uint32_t days;  // bit s: day set s runs on the day
    std::uint16_t buckets, runs;
    std::uint16_t const *below;
    Copied_run const *copies;

    std::size_t bucket(float t) const { return bucket_of(t, first, scale, buckets); }

    // For clock t (not NaN): the arrival of the first copied run that leaves at or after t on the
    // view's day, into `arrival`; false when there is none.
    bool arrival(float t, float &arrival) const {
        std::uint16_t cursor;
        return arrival_after(below[jump(t)], t, cursor, arrival);
    }

    // arrival(t, ...) for a caller whose clocks never go back on this view, with `cursor` (0 at
    // first) kept between its calls: every run before it starts before the clocks to come. Most
    // clocks find their run a few past the previous clock's, so the buckets are read only when
    // the reach at the cursor starts wholly before t. On return the cursor is at the first run
    // that starts at or after t.
    bool arrival_from(float t, std::uint16_t &cursor, float &arrival) const {
        std::size_t at = cursor;
        if (runs - at >= reach) {
            // Starts in order: the runs that start at or after t are the last ones of the reach.
            Copied_run const *const run = copies + at;
            unsigned later, on;
            test<reach>(run, t, later, on);
            if (unsigned const taken = later & on) {
                cursor = static_cast<std::uint16_t>(at + __builtin_ctz(later));
                return arrival_of(run + __builtin_ctz(taken), arrival);
            }
            if (later) {
                cursor = static_cast<std::uint16_t>(at + __builtin_ctz(later));
                return arrival_on_day(run + reach, arrival);
            }
            std::size_t const from = below[jump(t)];
            at = from > at + reach ? from : at + reach;
        }
        return arrival_after(at, t, cursor, arrival);
    }
    // A cursor for a caller whose first clock is t: every run before it starts before t.
    std::uint16_t cursor_at(float t) const { return below[jump(t)]; }
    // Starts loading the lines that arrival_from(t, cursor, ...) reads first, whatever t.
    void prefetch_from(std::uint16_t cursor) const { fetch(cursor); }
    // Starts loading what arrival_from(t, ...) reads where t lies beyond the reach at the cursor:
    // the bucket of t and the runs it most likely counts. Whatever the cursor, since a branch on
    // it would go wrong as often as the clocks jump.
    void prefetch_jump(float t) const { __builtin_prefetch(below + jump(t)); }

private:
    // Runs from the cursor on that arrival_from reads first: one line of copies.
    static constexpr std::size_t reach = 2 * window;

    // The bucket of t, with the copies where its count most likely points on their way: the
    // buckets hold about one run each, so that the two reads overlap instead of waiting in turn.
    std::size_t jump(float t) const {
        std::size_t const k = bucket(t);
        fetch(k);
        return k;
    }
    // Starts loading the reach of runs from `at` on, or the last reach where fewer are left.
    void fetch(std::size_t at) const {
        if (at + reach > runs)
            at = runs - reach;
        __builtin_prefetch(copies + at);
        __builtin_prefetch(copies + at + (reach - 1));
    }

    // From run `at` on, where every run before it starts before t: as arrival_from.
    bool arrival_after(std::size_t at, float t, std::uint16_t &cursor, float &arrival) const {
        Copied_run const *run = copies + at, *const end = copies + runs;
        // As in Duration::taken_run: the next few at once.
        if (static_cast<std::size_t>(end - run) >= window) {
            unsigned later, on;
            test<window>(run, t, later, on);
            if (later) {
                cursor = static_cast<std::uint16_t>(run - copies + __builtin_ctz(later));
                if (unsigned const taken = later & on)
                    return arrival_of(run + __builtin_ctz(taken), arrival);
                return arrival_on_day(run + window, arrival);
            }
            run += window;
        }
        while (run != end && run->start < t)
            ++run;
        cursor = static_cast<std::uint16_t>(run - copies);
        return arrival_on_day(run, arrival);
    }
    // Bit i of `later`: run i from `run` starts at or after t; of `on`: it runs on the view's day.
    // Without a branch on any comparison, so that the evaluations of a label's edges overlap.
    template <std::size_t W>
    void test(Copied_run const *run, float t, unsigned &later, unsigned &on) const {
        later = on = 0;
#ifdef __SSE2__
        // Four runs to a register pair. Starts are never NaN, so at or after is not before; a
        // day set's bit, 1 << s, is the float 2^s converted back (2^31 converts to 1 << 31).
        static_assert(W % 4 == 0 && sizeof(Copied_run) == 8 && max_sets == 32,
                      "runs go in fours, two to 16 bytes, with 5-bit set numbers");
        __m128 const clock = _mm_set1_ps(t);
        __m128i const day = _mm_set1_epi32(static_cast<int>(days));
        for (std::size_t i = 0; i < W; i += 4) {
            __m128 const low = _mm_loadu_ps(&run[i].start), high = _mm_loadu_ps(&run[i + 2].start);
            __m128 const starts = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
            __m128i const codes =
                _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
            __m128i const sets = _mm_and_si128(codes, _mm_set1_epi32(max_sets - 1));
            __m128i const bits = _mm_cvttps_epi32(
                _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(sets, _mm_set1_epi32(127)), 23)));
            __m128i const off = _mm_cmpeq_epi32(_mm_and_si128(bits, day), _mm_setzero_si128());
            later |= static_cast<unsigned>(_mm_movemask_ps(_mm_cmpge_ps(starts, clock))) << i;
            on |= (~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(off))) & 15u) << i;
        }
#else
        for (std::size_t i = 0; i < W; ++i) {
            later |= static_cast<unsigned>(!(run[i].start < t)) << i;
            on |= static_cast<unsigned>(on_day(run[i])) << i;
        }
#endif
    }
    bool on_day(Copied_run const &run) const { return (days >> (run.code & (max_sets - 1))) & 1; }
    bool arrival_of(Copied_run const *run, float &arrival) const {
        arrival = run->start + static_cast<float>(run->code >> 8) * unit;
        return true;
    }
    // The arrival of the first run from `run` on that runs on the view's day, where all of them
    // start at or after the clock.
    bool arrival_on_day(Copied_run const *run, float &arrival) const {
        for (Copied_run const *const end = copies + runs; run < end; ++run)
            if (on_day(*run))
                return arrival_of(run, arrival);
        return false;
    }
};

inline Start_buckets::Copy_view Start_buckets::copy_view(std::size_t day) const {
    Block const &b = *block_;
    std::uint32_t days;
    std::memcpy(&days, b.masks() + day * b.mask_bytes, sizeof days);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    days = __builtin_bswap32(days);
#endif
    return Copy_view{b.scale, b.first, b.unit, days, b.buckets, b.runs, b.below(), b.copies()};
}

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
    static constexpr std::size_t window = Start_buckets::window;  // runs that taken_run tests at once

    Duration();
    // Truncates toward zero; NaN or a value outside the 32-bit int range throws std::range_error.
    Duration(float d);

    // Arrival clock time when leaving at t on day `day`; throws No_traffic. The first run in
    // insertion order that leaves at or after t on that day; where the starts are known to be in
    // order, that is the first run on the day from the first start >= t on, which is searched for.
    float operator()(float t, int day) const;

    // The arrival of taken_run(t, day) into `arrival`, false where there is none; from the copies
    // of the runs in the start buckets' block where it has them, so the runs are not read.
    bool taken_arrival(float t, int day, float &arrival) const {
        Start_buckets::Copy_view view;
        if (t == t && copy_view(day, view))
            return view.arrival(t, arrival);
        Time const *run = taken_run(t, day);
        if (run)
            arrival = run->get<1>();
        return run;
    }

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

    // Where taken_arrival(t, day, ...) takes the copies for every clock t but NaN: their view for
    // the day, into `view`.
    bool copy_view(int day, Start_buckets::Copy_view &view) const {
        std::size_t const n = timetable.size();
        if (!(run_order == n && starts.copied() == n && n != 0 && static_cast<unsigned>(day) < 128))
            return false;
        view = starts.copy_view(static_cast<std::size_t>(day));
        return true;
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
