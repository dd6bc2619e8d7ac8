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

struct Duration {
    int const_duration;  // >= 0: constant mode; negative: timetable mode
    // What append and loading learnt about the order of the runs, so that evaluation needs no
    // check of its own: the timetable size for which the starts were found non-decreasing, or
    // that size plus out_of_order when they were not. At any other size (runs pushed onto
    // timetable directly) evaluation scans. After changing runs in place, call note_runs().
    // It sits where const_duration's padding was, so an edge takes no more memory.
    std::uint32_t run_order;
    std::vector<Time> timetable;  // runs in append order; read only in timetable mode

    static constexpr std::uint32_t out_of_order = 0x80000000u;

    Duration();
    // Truncates toward zero; NaN or a value outside the 32-bit int range throws std::range_error.
    Duration(float d);

    // Arrival clock time when leaving at t on day `day`; throws No_traffic. The first run in
    // insertion order that leaves at or after t on that day; where the starts are known to be in
    // order, that is the first run on the day from the first start >= t on, which is searched for.
    float operator()(float t, int day) const;

    // Adds one run. Throws std::invalid_argument for a bad services string or when
    // start < arrival does not hold; nothing is stored then.
    void append(float start, float arrival, std::string const &services);

    // Records whether the runs now in timetable are in non-decreasing start order.
    void note_runs();
};

// The standard library's string-to-bitset rule: the first min(size, 128) characters, the last of
// them bit 0; throws std::invalid_argument naming a character other than '0' or '1' and its position.
Services parse_services(std::string const &services);
Services parse_services(char const *services, std::size_t size);
