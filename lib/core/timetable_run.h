// Which timetable run a traveller takes: the searches that report or skip runs without exceptions.
#pragma once

#include "duration.h"

// The index of the run that a timetabled d takes when leaving at clock t on `day`: the first in
// insertion order that leaves at or after t and operates on that day; -1 when none does (where
// evaluating d throws No_traffic). Meaningless for a constant d.
inline int taken_run(Duration const &d, float t, int day) {
    if (day < 0 || day >= 128)
        return -1;
    for (std::size_t i = 0, n = d.timetable.size(); i < n; ++i) {
        Time const &run = d.timetable[i];
        if (t <= run.get<0>() && run.get<2>().test(static_cast<std::size_t>(day)))
            return static_cast<int>(i);
    }
    return -1;
}

// The arrival of d when leaving at t on `day`, as Duration's evaluation gives it; false where that
// evaluation throws No_traffic. The searches call this once per edge, so exceptions stay out of it.
inline bool arrival_at(Duration const &d, float t, int day, float &arrival) {
    if (d.const_duration >= 0) {
        arrival = t + d.const_duration;
        return true;
    }
    int run = taken_run(d, t, day);
    if (run < 0)
        return false;
    arrival = d.timetable[static_cast<std::size_t>(run)].get<1>();
    return true;
}
