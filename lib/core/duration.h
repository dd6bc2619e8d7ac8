// Travel-time function of an edge: a whole-number constant, or a timetable of runs on day sets.
#pragma once

#include <bitset>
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
    int const_duration;           // >= 0: constant mode; negative: timetable mode
    std::vector<Time> timetable;  // runs in append order; read only in timetable mode

    Duration();
    // Truncates toward zero; NaN or a value outside the 32-bit int range throws std::range_error.
    Duration(float d);

    // Arrival clock time when leaving at t on day `day`; throws No_traffic.
    float operator()(float t, int day) const;

    // Adds one run. Throws std::invalid_argument for a bad services string or when
    // start < arrival does not hold; nothing is stored then.
    void append(float start, float arrival, std::string const &services);
};

// The standard library's string-to-bitset rule: the first min(size, 128) characters, the last of
// them bit 0; throws std::invalid_argument for a character other than '0' or '1'.
Services parse_services(std::string const &services);
