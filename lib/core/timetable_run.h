// Which timetable run a traveller takes: the searches that report or skip runs without exceptions.
#pragma once

#include "graph.h"

// The index of the run that a timetabled d takes when leaving at clock t on `day`: the first in
// insertion order that leaves at or after t and operates on that day; -1 when none does (where
// evaluating d throws No_traffic). Meaningless for a constant d.
inline int taken_run(Duration const &d, float t, int day) {
    Time const *run = d.taken_run(t, day);
    return run ? static_cast<int>(run - d.timetable.data()) : -1;
}

// The arrival of d when leaving at t on `day`, as Duration's evaluation gives it; false where that
// evaluation throws No_traffic. The searches call this once per edge, so exceptions stay out of it.
inline bool arrival_at(Duration const &d, float t, int day, float &arrival) {
    return evaluate(d, t, day, arrival);
}
