// Travel-time functions: truncation, constant and timetable evaluation, appending runs.
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "graph_wrapper.h"

TEST(Duration, ConstructorsAndTruncation) {
    struct Case { float d; int expected; } cases[] = {
        {2.9f, 2}, {-0.5f, 0}, {-1.7f, -1}, {0.0f, 0}, {-1.0f, -1}, {2147483520.0f, 2147483520},
    };
    for (auto const &c : cases) {
        Duration d(c.d);
        EXPECT_EQ(d.const_duration, c.expected) << c.d;
        EXPECT_TRUE(d.timetable.empty());
    }
    EXPECT_EQ(Duration().const_duration, -1);
    EXPECT_TRUE(Duration().timetable.empty());
}

TEST(Duration, ValuesThatDoNotFitAreRefused) {
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), 3e9f, -3e9f,
                      std::numeric_limits<float>::infinity(), 2147483648.0f})
        EXPECT_THROW(Duration{bad}, std::range_error) << bad;
}

TEST(Duration, ConstantModeIgnoresTimetable) {
    EXPECT_FLOAT_EQ(Duration(2.9f)(100.5f, 3), 102.5f);
    EXPECT_FLOAT_EQ(Duration(0.0f)(42.0f, 0), 42.0f);
    EXPECT_FLOAT_EQ(Duration(-0.5f)(42.0f, 0), 42.0f);
    Duration d(10.0f);
    d.append(0, 1, "1");
    EXPECT_EQ(d.timetable.size(), 1u);
    EXPECT_FLOAT_EQ(d(5.0f, 0), 15.0f);
    EXPECT_FLOAT_EQ(d(5.0f, 30000), 15.0f);  // the day plays no part in constant mode
}

TEST(Duration, EmptyTimetableNeverMatches) {
    EXPECT_THROW(Duration()(0.0f, 0), No_traffic);
    EXPECT_THROW(Duration(-1.0f)(0.0f, 0), No_traffic);
}

TEST(Duration, FirstMatchInInsertionOrderWins) {
    Duration d;
    d.append(100, 200, "1");
    d.append(50, 150, "1");
    EXPECT_FLOAT_EQ(d(40, 0), 200);
    EXPECT_FLOAT_EQ(d(100, 0), 200);   // start == t matches
    EXPECT_THROW(d(100.5f, 0), No_traffic);  // both runs have left
    EXPECT_THROW(d(std::numeric_limits<float>::quiet_NaN(), 0), No_traffic);
}

TEST(Duration, StartJustBelowClockDoesNotMatch) {
    Duration d;
    d.append(100, 200, "1");
    EXPECT_THROW(d(std::nextafter(100.0f, 200.0f), 0), No_traffic);
}

TEST(Duration, DayBits) {
    struct Case { std::string services; int day; bool runs; } cases[] = {
        {"10", 1, true}, {"10", 0, false}, {"1", 0, true}, {"01", 0, true}, {"01", 1, false},
        {"", 0, false},  {"1" + std::string(127, '0'), 127, true},
        {"1" + std::string(127, '0'), 0, false}, {std::string(128, '1'), 128, false},
        {std::string(128, '1'), -1, false}, {std::string(128, '1'), 30000, false},
    };
    for (auto const &c : cases) {
        Duration d;
        d.append(100, 200, c.services);
        if (c.runs) {
            EXPECT_FLOAT_EQ(d(0, c.day), 200) << c.services << " day " << c.day;
        } else {
            EXPECT_THROW(d(0, c.day), No_traffic) << c.services << " day " << c.day;
        }
    }
}

TEST(Duration, OnlyFirst128CharactersAreRead) {
    Duration d;
    std::string s = std::string(127, '0') + "1" + "xx";
    d.append(100, 200, s);
    EXPECT_FLOAT_EQ(d(0, 0), 200);  // character 127 is bit 0
    EXPECT_THROW(d(0, 2), No_traffic);
}

TEST(Duration, RefusedRunsStoreNothing) {
    struct Case { float start, arrival; std::string services; char const *text; } cases[] = {
        {100, 100, "1", "start < arrival"},
        {200, 100, "1", "start < arrival"},
        {std::numeric_limits<float>::quiet_NaN(), 100, "1", "start < arrival"},
        {100, 200, "1x", nullptr},
        {100, 200, "2", nullptr},
        {100, 200, std::string(127, '0') + "x", nullptr},
    };
    for (auto const &c : cases) {
        Duration d;
        d.append(1, 2, "1");
        try {
            d.append(c.start, c.arrival, c.services);
            ADD_FAILURE() << "accepted " << c.services;
        } catch (std::invalid_argument const &e) {
            if (c.text) {
                EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
            }
        }
        EXPECT_EQ(d.timetable.size(), 1u);
    }
}

TEST(Edge, DefaultsAndValueSemantics) {
    Edge e;
    for (float f : {e.distance, e.elevation, e.mode_change, e.cost, e.line_change, e.co2})
        EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(e.duration.const_duration, -1);
    EXPECT_THROW(e.duration(0, 0), No_traffic);

    e.distance = -5.0f;
    e.co2 = std::numeric_limits<float>::quiet_NaN();
    e.duration.append(1, 2, "1");
    Edge copy = e;
    copy.duration.append(3, 4, "1");
    EXPECT_EQ(e.duration.timetable.size(), 1u);
    EXPECT_EQ(copy.duration.timetable.size(), 2u);
    EXPECT_EQ(copy.distance, -5.0f);
    EXPECT_TRUE(std::isnan(copy.co2));
}

TEST(Edge, AttributeOffsetsFollowObjectiveCodes) {
    Edge e;
    float *base = &e.distance;
    EXPECT_EQ(&e.elevation - base, elevation);
    EXPECT_EQ(&e.mode_change - base, mode_change);
    EXPECT_EQ(&e.cost - base, cost);
    EXPECT_EQ(&e.line_change - base, line_change);
    EXPECT_EQ(&e.co2 - base, co2);
    EXPECT_EQ(invalid_node, -1);
    EXPECT_EQ(PublicTransport, 3);
}

namespace {

// The evaluation rule in its plainest form: the first run in insertion order that leaves at or
// after t on the day.
float scan(Duration const &d, float t, int day) {
    if (d.const_duration >= 0)
        return t + d.const_duration;
    if (day >= 0 && day < 128)
        for (Time const &run : d.timetable)
            if (t <= run.get<0>() && run.get<2>().test(static_cast<std::size_t>(day)))
                return run.get<1>();
    throw No_traffic();
}

// The arrival, or NaN for No_traffic (no arrival of these timetables is NaN).
float outcome(std::function<float()> const &f) {
    try {
        return f();
    } catch (No_traffic const &) {
        return std::numeric_limits<float>::quiet_NaN();
    }
}

std::string random_days(std::mt19937 &rng) {
    std::string s(128, '0');
    int const kind = static_cast<int>(rng() % 4);
    for (std::size_t i = 0; i < s.size(); ++i)
        if (kind == 0 ? true : kind == 1 ? rng() % 2 == 0 : rng() % 16 == 0)
            s[i] = '1';
    return kind == 3 ? s.substr(rng() % 128) : s;
}

void expect_same_as_scan(Duration const &d, std::mt19937 &rng, std::string const &what) {
    float const nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> clocks = {nan, -1e30f, 1e30f, std::numeric_limits<float>::infinity(), 0.0f,
                                 -0.0f};
    for (Time const &run : d.timetable) {  // every start, and just either side of it
        clocks.push_back(run.get<0>());
        clocks.push_back(std::nextafter(run.get<0>(), -1e38f));
        clocks.push_back(std::nextafter(run.get<0>(), 1e38f));
    }
    for (int k = 0; k < 20; ++k)
        clocks.push_back(static_cast<float>(rng() % 3000) - 500.0f);
    for (float t : clocks)
        for (int day : {-1, 0, 1, 5, 63, 64, 65, 127, 128, 30000}) {
            float const want = outcome([&] { return scan(d, t, day); });
            float const got = outcome([&] { return d(t, day); });
            ASSERT_TRUE(std::isnan(want) ? std::isnan(got) : want == got)
                << what << ": t " << t << " day " << day << " scan " << want << " got " << got;
        }
}

// Seeded random timetables, in order and out of order, with equal and NaN starts.
TEST(DurationProperty, EvaluationMatchesTheScanOfTheRunsInInsertionOrder) {
    std::mt19937 rng(20260);
    float const inf = std::numeric_limits<float>::infinity();
    for (int trial = 0; trial < 600; ++trial) {
        // 0, 1: in order; 2: shuffled; 3: equal starts; 4: a NaN start; 5: in order from -inf to inf
        int const kind = trial % 6;
        std::size_t const n = rng() % (trial % 7 == 0 ? 400 : 40);
        std::vector<float> starts;
        for (std::size_t i = 0; i < n; ++i)
            starts.push_back(static_cast<float>(rng() % (kind == 3 ? 4 : 2000)));
        if (kind == 5)
            starts.insert(starts.end(), {-inf, inf});
        if (kind != 2)
            std::sort(starts.begin(), starts.end());
        if (kind == 4 && n > 0)
            starts[rng() % n] = std::numeric_limits<float>::quiet_NaN();
        Duration d;
        for (float s : starts) {
            float const arrival = std::isfinite(s) ? s + 1 + static_cast<float>(rng() % 300) : 1e9f;
            if (!std::isfinite(s))  // append refuses these; a file or a direct push keeps them
                d.timetable.push_back(Time(s, arrival, parse_services(random_days(rng))));
            else
                d.append(s, arrival, random_days(rng));
        }
        d.note_runs();
        expect_same_as_scan(d, rng, "trial " + std::to_string(trial));
    }
}

// Runs pushed onto the vector directly or changed in place must not be searched as if in order.
TEST(DurationProperty, RunsChangedBehindAppendAreStillFoundInInsertionOrder) {
    std::mt19937 rng(7);
    Duration d;
    d.append(100, 150, "1");
    d.timetable.push_back(Time(10, 20, parse_services("1")));  // out of order, behind append's back
    EXPECT_EQ(150.0f, d(50, 0));  // a search over both runs as if in order finds none
    d.append(6000, 6100, "1");    // append notices the foreign run
    EXPECT_EQ(150.0f, d(50, 0));
    expect_same_as_scan(d, rng, "pushed");

    Duration e;
    for (int i = 0; i < 50; ++i)
        e.append(100.0f * i, 100.0f * i + 50, "1");
    e.timetable[10].get<0>() = 4000.0f;  // in place: the size alone cannot tell
    e.note_runs();
    EXPECT_EQ(1050.0f, e(1500, 0));  // run 10 leaves at 4000 and comes first in insertion order
    expect_same_as_scan(e, rng, "changed in place");
}

TEST(Duration, MalformedDaySetNamesTheCharacterAndItsPosition) {
    struct Case { std::string services; char const *text; } cases[] = {
        {"01x1", "character 'x' at position 2"},
        {std::string(127, '0') + "2", "character '2' at position 127"},
        {std::string("1\x01", 2), "character '\\x01' at position 1"},
        {std::string(" 1"), "character ' ' at position 0"},
    };
    for (auto const &c : cases) {
        Duration d;
        try {
            d.append(1, 2, c.services);
            ADD_FAILURE() << "accepted " << c.services;
        } catch (std::invalid_argument const &e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
    }
}

}  // namespace
