// Evaluation and building of travel-time functions.
#include "duration.h"

#include <cmath>
#include <stdexcept>

Duration::Duration() : const_duration(-1) {}

Duration::Duration(float d) {
    // Truncation must stay defined: NaN and values beyond int would be undefined behaviour.
    double t = std::trunc(static_cast<double>(d));
    if (!(t >= -2147483648.0 && t <= 2147483647.0))
        throw std::range_error("Duration: value does not fit a 32-bit int");
    const_duration = static_cast<int>(t);
}

float Duration::operator()(float t, int day) const {
    if (const_duration >= 0)
        return t + const_duration;
    // Days outside the 128-day set match no run; the set is never read beyond its end.
    if (day >= 0 && day < 128) {
        for (Time const &run : timetable)
            if (t <= run.get<0>() && run.get<2>().test(static_cast<std::size_t>(day)))
                return run.get<1>();
    }
    throw No_traffic();
}

Services parse_services(std::string const &services) {
    std::size_t n = services.size() < 128 ? services.size() : 128;
    Services days;
    for (std::size_t i = 0; i < n; ++i) {
        char c = services[i];
        if (c == '1')
            days[n - 1 - i] = true;  // unchecked: the position is below 128 by construction
        else if (c != '0')
            throw std::invalid_argument("bitset string ctor has invalid argument");
    }
    return days;
}

void Duration::append(float start, float arrival, std::string const &services) {
    if (!(start < arrival))
        throw std::invalid_argument("precondition failed: start < arrival");
    Services days = parse_services(services);
    timetable.push_back(Time(start, arrival, days));
}
