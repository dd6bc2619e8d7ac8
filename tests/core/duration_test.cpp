// Travel-time functions: truncation, constant and timetable evaluation, appending runs.
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <vector>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "graph_archive.h"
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


// What the searches' evaluation gives, as a number like outcome's; it must agree with operator().
float evaluated(Duration const &d, float t, int day) {
    float arrival;
    return evaluate(d, t, day, arrival) ? arrival : std::numeric_limits<float>::quiet_NaN();
}

// Clocks at, just below and just above some starts and around the ends, checked against the scan
// on a few days; both evaluations. For timetables too long to try every start.
void expect_sampled_as_scan(Duration const &d, std::mt19937 &rng, std::string const &what) {
    std::vector<Time> const &runs = d.timetable;
    std::vector<float> clocks = {std::numeric_limits<float>::quiet_NaN(), -1e30f, 1e30f, 0.0f,
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::infinity()};
    for (int k = 0; k < 60 && !runs.empty(); ++k) {
        std::size_t const i = k < 4 ? (k % 2 ? runs.size() - 1 : 0) : rng() % runs.size();
        float const s = runs[i].get<0>();
        clocks.insert(clocks.end(), {s, std::nextafter(s, -1e38f), std::nextafter(s, 1e38f)});
    }
    for (float t : clocks)
        for (int day : {0, 1, 64, 127, 128}) {
            float const want = outcome([&] { return scan(d, t, day); });
            float const got = outcome([&] { return d(t, day); });
            float const fast = evaluated(d, t, day);
            ASSERT_TRUE(std::isnan(want) ? std::isnan(got) && std::isnan(fast) : want == got && want == fast)
                << what << ": t " << t << " day " << day << " scan " << want << " got " << got
                << " evaluate " << fast;
        }
}

// Starts in order, shaped as timetables are and as they are not: the buckets that find the clock
// assume nothing about how the starts spread.
std::vector<float> shaped_starts(int shape, std::size_t n, std::mt19937 &rng) {
    std::vector<float> s;
    for (std::size_t i = 0; i < n; ++i) {
        float const r = static_cast<float>(rng() % 1000) / 1000;
        switch (shape) {
        case 0: s.push_back(18000 + 68400 * (i + r) / n); break;        // over a day, with jitter
        case 1: s.push_back(i % 10 < 8 ? 25000 + r * 3600 : r * 86400); break;  // a rush hour
        case 2: s.push_back(static_cast<float>(rng() % 5) * 3600); break;       // few distinct starts
        case 3: s.push_back(i + 1 < n ? 1000 + r * 1e-3f : 1e7f); break;        // all close, one far
        case 4: s.push_back((rng() % 2 ? 1 : -1) * std::pow(10.0f, static_cast<float>(rng() % 60) - 30)); break;
        default: s.push_back(-5000 + static_cast<float>(i)); break;             // one apart, below zero
        }
    }
    std::sort(s.begin(), s.end());
    return s;
}

// An arrival `by` after s, or the next float where s is too large for that to differ.
float arrival_after(float s, float by) {
    return s + by > s ? s + by : std::nextafter(s, std::numeric_limits<float>::infinity());
}

std::string day_set_of(int kind, std::mt19937 &rng) {
    return kind == 0 ? std::string() : kind == 1 ? std::string(128, '1') : random_days(rng);
}

TEST(DurationProperty, SearchedTimetablesOfEveryShapeAndSizeMatchTheScan) {
    std::mt19937 rng(515);
    float const inf = std::numeric_limits<float>::infinity();
    for (std::size_t n : {7u, 8u, 9u, 12u, 31u, 200u, 1500u, 32768u, 32769u})
        for (int shape = 0; shape < 6; ++shape)
            for (int days = 0; days < 3; ++days) {
                if (n > 1500 && (shape % 2 || days != 2))
                    continue;  // the long ones in a few shapes only
                Duration d;
                for (float s : shaped_starts(shape, n, rng))
                    d.append(s, arrival_after(s, 100), day_set_of(days, rng));
                std::string const what = "n " + std::to_string(n) + " shape " + std::to_string(shape) +
                                         " days " + std::to_string(days);
                expect_sampled_as_scan(d, rng, what);
                // Infinite ends, as a file may hold them: pushed, then noted.
                d.timetable.insert(d.timetable.begin(), Time(-inf, 0, parse_services("1")));
                d.timetable.push_back(Time(inf, inf, parse_services("1")));
                expect_sampled_as_scan(d, rng, what + " pushed");
                d.note_runs();
                expect_sampled_as_scan(d, rng, what + " with infinite ends");
            }
}

// Each append counts one more run into the buckets, or counts them all afresh: after every one the
// evaluation must still be the scan's.
TEST(DurationProperty, EveryAppendKeepsTheSearchRight) {
    std::mt19937 rng(77);
    for (int trial = 0; trial < 12; ++trial) {
        Duration d;
        float start = -100;
        for (int i = 0; i < 400; ++i) {
            int const step = static_cast<int>(rng() % 20);
            // Mostly small steps; now and then a run at the same time or far later.
            start += step == 0   ? 0
                     : step == 1 ? 1e4f * static_cast<float>(trial + 1)
                                 : static_cast<float>(rng() % 500);
            d.append(start, start + 1 + static_cast<float>(rng() % 300), random_days(rng));
            if (trial == 11 && i == 300)
                d.append(start - 1000, start, "1");  // out of order from here on
            std::string const what = "trial " + std::to_string(trial) + " run " + std::to_string(i);
            for (int k = 0; k < 4; ++k) {
                std::size_t const j = k == 0 ? d.timetable.size() - 1 : rng() % d.timetable.size();
                float const s = d.timetable[j].get<0>();
                for (float t : {s, std::nextafter(s, -1e38f), std::nextafter(s, 1e38f)})
                    for (int day : {0, 3}) {
                        float const want = outcome([&] { return scan(d, t, day); });
                        float const got = evaluated(d, t, day);
                        ASSERT_TRUE(std::isnan(want) ? std::isnan(got) : want == got)
                            << what << ": t " << t << " day " << day;
                    }
            }
        }
    }
}

TEST(DurationProperty, CopiesAndMovesSearchTheirOwnRuns) {
    std::mt19937 rng(3);
    Duration a;
    for (float s : shaped_starts(0, 300, rng))
        a.append(s, s + 60, random_days(rng));
    Duration b;
    for (float s : shaped_starts(1, 50, rng))
        b.append(s, s + 30, random_days(rng));

    Duration copy(a);
    copy.append(1e6f, 1e6f + 1, "1");  // the copy's buckets grow, the original's stay
    expect_sampled_as_scan(a, rng, "original");
    expect_sampled_as_scan(copy, rng, "copy");
    EXPECT_EQ(1e6f + 1, copy(99999, 0));
    EXPECT_THROW(a(99999, 0), No_traffic);

    Duration assigned = b;
    assigned = a;
    expect_sampled_as_scan(assigned, rng, "assigned");
    Duration &self = assigned;
    assigned = self;
    expect_sampled_as_scan(assigned, rng, "assigned to itself");
    Duration moved(std::move(assigned));
    expect_sampled_as_scan(moved, rng, "moved");
    b = std::move(moved);
    expect_sampled_as_scan(b, rng, "move-assigned");
    Edge e;
    e.duration = b;
    Edge f = e;
    expect_sampled_as_scan(f.duration, rng, "edge copy");
}

// The index of a loaded timetable is derived afresh, by the direct reader and the archive library's.
TEST(DurationProperty, LoadedTimetablesMatchTheScan) {
    std::mt19937 rng(11);
    Graph g(2);
    for (int shape = 0; shape < 6; ++shape)
        for (bool sorted : {true, false}) {
            Edge e;
            std::vector<float> starts = shaped_starts(shape, 9 + rng() % 300, rng);
            if (!sorted)
                std::shuffle(starts.begin(), starts.end(), rng);
            for (float s : starts)
                e.duration.append(s, arrival_after(s, 5), random_days(rng));
            g.add_edge(0, 1, e);
        }
    std::ostringstream file;
    write_graph(g.g, file);
    for (bool direct : {true, false}) {
        Graph_t loaded;
        std::istringstream in(file.str());
        if (direct)
            read_graph(loaded, in);
        else
            read_graph_archive(loaded, in);
        int k = 0;
        for (auto [ei, ee] = boost::out_edges(0, loaded); ei != ee; ++ei, ++k)
            expect_sampled_as_scan(loaded[*ei].duration, rng,
                                   (direct ? "direct " : "archive ") + std::to_string(k));
        EXPECT_EQ(k, 12);
    }
}

// Day set s of a family of distinct ones: days 0 to 5 tell s in binary, the rest follow a pattern;
// set 0 is the empty string, which is the empty set.
std::string numbered_days(std::size_t s) {
    if (s == 0)
        return std::string();
    std::string d(128, '0');
    for (std::size_t day = 6; day < 128; ++day)
        d[127 - day] = day % (s % 5 + 2) == 0 ? '1' : '0';
    for (std::size_t bit = 0; bit < 6; ++bit)
        d[127 - bit] = s >> bit & 1 ? '1' : '0';
    return d;
}

// How arrivals lie after their starts: whole seconds; starts and arrivals with fractions; once a
// quarter second (a finer unit); once too far for 2^24 units; once at infinity.
enum class Offsets { whole, fractional, quarter, too_far, infinite };

// n runs in start order on `sets` distinct day sets, appended one by one or pushed and noted.
Duration offset_timetable(std::size_t n, std::size_t sets, Offsets offsets, std::mt19937 &rng,
                          bool one_by_one) {
    Duration d;
    float start = offsets == Offsets::fractional ? 18000.37f : 18000;
    for (std::size_t i = 0; i < n; ++i) {
        start += offsets == Offsets::fractional ? 0.731f * static_cast<float>(1 + rng() % 400)
                                                : static_cast<float>(rng() % 300);
        float arrival = start + static_cast<float>(60 + rng() % 200);
        if (i == n / 2)
            arrival = offsets == Offsets::quarter    ? start + 0.25f
                      : offsets == Offsets::too_far  ? 1e9f
                      : offsets == Offsets::infinite ? std::numeric_limits<float>::infinity()
                                                     : arrival;
        std::string const set = numbered_days(i < sets ? i : rng() % sets);
        if (one_by_one)
            d.append(start, arrival, set);
        else
            d.timetable.push_back(Time(start, arrival, parse_services(set)));
    }
    if (!one_by_one)
        d.note_runs();
    return d;
}

// The block's copies of the runs: kept wherever the day sets and offsets allow, never otherwise,
// and evaluated as the scan of the runs is, however the timetable came about.
TEST(DurationProperty, CopiedRunsMatchTheScan) {
    std::mt19937 rng(808);
    struct Case {
        std::size_t n, sets;
        Offsets offsets;
        bool copied;
    } const cases[] = {
        {8, 1, Offsets::whole, true},         {9, 8, Offsets::whole, true},
        {40, 9, Offsets::whole, true},        {40, 16, Offsets::fractional, true},
        {200, 17, Offsets::whole, true},      {200, 32, Offsets::fractional, true},
        {200, 33, Offsets::whole, false},     {300, 4, Offsets::quarter, true},
        {300, 4, Offsets::too_far, false},    {300, 4, Offsets::infinite, false},
        {2000, 16, Offsets::fractional, true}, {7, 2, Offsets::whole, false},
    };
    for (Case const &c : cases)
        for (bool one_by_one : {true, false}) {
            std::string const what = "n " + std::to_string(c.n) + " sets " + std::to_string(c.sets) +
                                     " offsets " + std::to_string(static_cast<int>(c.offsets)) +
                                     (one_by_one ? " appended" : " noted");
            Duration d = offset_timetable(c.n, c.sets, c.offsets, rng, one_by_one);
            EXPECT_EQ(d.starts.copied(), c.copied ? c.n : 0) << what;
            expect_sampled_as_scan(d, rng, what);
            Duration const copy(d);
            EXPECT_EQ(copy.starts.copied(), d.starts.copied()) << what;
            EXPECT_LE(copy.starts.bytes(), d.starts.bytes()) << what;
            expect_sampled_as_scan(copy, rng, what + " copy");
            if (c.copied && c.n >= 200) {
                // A copy without room: 2 bytes of buckets and 8 of copied run per run, the masks.
                std::size_t const masks = 128 * (c.sets <= 8 ? 1 : c.sets <= 16 ? 2 : 4);
                EXPECT_LE(copy.starts.bytes(), 10 * c.n + masks + 200) << what;
            }
            Duration moved(std::move(d));
            expect_sampled_as_scan(moved, rng, what + " moved");
        }
}

// Appending one run at a time widens the day bits (at the 9th and 17th set), finds a finer unit
// and gives the copies up at the 33rd set; after every run the evaluation is the scan's.
TEST(DurationProperty, CopiesFollowEveryAppend) {
    std::mt19937 rng(4242);
    Duration d;
    float start = 1000;
    std::set<std::string> used;
    for (std::size_t i = 0; i < 300; ++i) {
        std::size_t const s = i < 20 ? i : i < 200 ? rng() % 20 : i < 220 ? i - 180 : rng() % 40;
        std::string const set = numbered_days(s);
        used.insert(set);
        start += static_cast<float>(rng() % 200);
        // From run 100 on some arrivals are a quarter second off the whole seconds.
        float const arrival =
            start + static_cast<float>(1 + rng() % 100) + (i >= 100 && i % 7 == 0 ? 0.25f : 0.0f);
        d.append(start, arrival, set);
        std::size_t const n = d.timetable.size();
        if (n >= Start_buckets::min_runs) {
            ASSERT_EQ(d.starts.copied(), used.size() <= Start_buckets::max_sets ? n : 0)
                << "run " << i;
        }
        for (int k = 0; k < 4; ++k) {
            float const t0 = d.timetable[k == 0 ? n - 1 : rng() % n].get<0>();
            for (float t : {t0, std::nextafter(t0, -1e38f), std::nextafter(t0, 1e38f)})
                for (int day : {0, 1, 3, 40, 127}) {
                    float const want = outcome([&] { return scan(d, t, day); });
                    float const got = evaluated(d, t, day);
                    ASSERT_TRUE(std::isnan(want) ? std::isnan(got) : want == got)
                        << "run " << i << ": t " << t << " day " << day;
                }
        }
    }
    EXPECT_GT(used.size(), Start_buckets::max_sets);
}

}  // namespace

namespace {

// The index of the first run that starts at or after t: where a cursor must stand after t.
std::size_t first_not_before(Duration const &d, float t) {
    std::size_t i = 0;
    while (i < d.timetable.size() && d.timetable[i].get<0>() < t)
        ++i;
    return i;
}

// A view evaluated with a cursor over rising clocks answers as the scan of the runs, and its
// cursor stands exactly at the first run at or after each clock: steps within a window, jumps
// past several windows, repeated clocks, clocks on the starts and beyond the last one, starts
// shared by many runs and day sets that leave long stretches of runs out.
TEST(DurationProperty, CursorOverRisingClocksMatchesTheScan) {
    std::mt19937 rng(515);
    struct Case {
        std::size_t n;
        int start_step;  // starts grow by 0 to this
        int clock_step;  // clocks grow by 0 to this, or jump
        int jump_every;  // one clock in this many jumps by up to a tenth of the day's span
        bool first_at_zero;  // the cursor starts at 0 rather than at the first clock's runs
        int day;
    } const cases[] = {
        {8, 60, 30, 0, true, 0},     {9, 300, 40, 3, false, 1},   {40, 1, 0, 0, true, 5},
        {40, 2, 1, 7, false, 0},     {200, 120, 90, 5, false, 3}, {200, 120, 600, 2, true, 6},
        {300, 10, 5, 11, false, 2},  {300, 300, 1, 0, false, 4},  {2000, 50, 200, 4, false, 0},
        {2000, 50, 20, 13, true, 127},
    };
    for (Case const &c : cases) {
        Duration d;
        float start = 20000;
        for (std::size_t i = 0; i < c.n; ++i) {
            start += static_cast<float>(c.start_step ? rng() % (c.start_step + 1) : 0);
            // Sets 1 to 12, some of them on few days: runs on the day are often far apart.
            d.append(start, start + static_cast<float>(1 + rng() % 500), numbered_days(1 + rng() % 12));
        }
        ASSERT_EQ(d.starts.copied(), c.n) << "n " << c.n << " start step " << c.start_step;
        Start_buckets::Copy_view view;
        ASSERT_TRUE(d.copy_view(c.day, view));
        float const span = start - 20000;
        for (int walk = 0; walk < 20; ++walk) {
            float t = 20000 - 100 + static_cast<float>(rng() % 200);
            std::uint16_t cursor = c.first_at_zero ? 0 : view.cursor_at(t);
            ASSERT_LE(cursor, first_not_before(d, t));
            std::string const what = "n " + std::to_string(c.n) + " day " + std::to_string(c.day) +
                                     " walk " + std::to_string(walk);
            for (int step = 0; step < 200 && t < start + 1000; ++step) {
                if (step % 17 == 5)  // right on a start
                    t = std::max(t, d.timetable[std::min(first_not_before(d, t), c.n - 1)].get<0>());
                float const want = outcome([&] { return scan(d, t, c.day); });
                float got = std::numeric_limits<float>::quiet_NaN();
                bool const found = view.arrival_from(t, cursor, got);
                ASSERT_EQ(found, !std::isnan(want)) << what << " t " << t;
                float plain = std::numeric_limits<float>::quiet_NaN();
                ASSERT_EQ(view.arrival(t, plain), found) << what << " t " << t;
                if (found) {
                    ASSERT_EQ(want, got) << what << " t " << t;
                    ASSERT_EQ(plain, got) << what << " t " << t;
                }
                ASSERT_EQ(cursor, first_not_before(d, t)) << what << " t " << t;
                float const jump = c.jump_every && rng() % c.jump_every == 0
                                       ? static_cast<float>(rng() % (1 + static_cast<int>(span / 10)))
                                       : 0;
                t += jump + static_cast<float>(c.clock_step ? rng() % (c.clock_step + 1) : 0);
            }
        }
    }
}

}  // namespace
