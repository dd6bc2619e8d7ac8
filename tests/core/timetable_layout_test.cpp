// Timetable layout: runs from trips, first-in-first-out chains, trip problems and the chains' graph edges.
#include <climits>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "stop_times_reader.h"
#include "timetable_layout.h"

namespace {

// Builds small timetables in memory, lays them out and compares the resulting arrays, then turns
// some layouts into graph edges. Feed collects rows as parallel vectors, view presents them as a
// Timetable, and layout runs lay_out and expects success; tests of bad trips call lay_out
// themselves. Times are seconds since the start of the service day and may pass 24:00. The
// expected arrays depend on the order of runs, chains and nodes, so a change in ordering shows up
// here even where the timetable means the same.
int hm(int h, int m) { return h * 3600 + m * 60; }

// Each number sets one bit, so order and repeats do not matter and an empty list means no day at
// all.
Services days(std::initializer_list<int> list) {
    Services s;
    for (int d : list) s.set(static_cast<std::size_t>(d));
    return s;
}

template <class T>
Column<T> column(std::vector<T> const &v) {
    // Only the pointer and length are handed over, so the vector has to stay alive and keep its
    // size while the column is in use.
    return Column<T>{v.data(), v.size()};
}

// A small timetable: stops 0.. are platforms, route 0 has route type 3; service 0 runs on day 0 (its
// copies after midnight on day 1), service 1 on day 1 only.
struct Feed {
    std::vector<std::int32_t> trip, sequence, arrival, departure, stop, trip_route, trip_service;
    std::vector<std::int32_t> frequency_trip, frequency_start, frequency_end, frequency_headway;
    std::vector<std::int32_t> restriction;  // empty, or one per row
    std::vector<std::int32_t> route_type = {3};
    std::vector<Services> service_days = {days({0}), days({1})}, service_next_days = {days({1}), days({})};

    int add_trip(int service = 0) {
        trip_route.push_back(0);
        trip_service.push_back(service);
        return static_cast<int>(trip_route.size()) - 1;
    }
    void row(int t, int seq, int a, int d, int s) {
        trip.push_back(t);
        sequence.push_back(seq);
        arrival.push_back(a);
        departure.push_back(d);
        stop.push_back(s);
    }
    // A trip over stops 0, 1, 2 from (arrival, departure) pairs.
    int run(std::vector<std::pair<int, int>> const &times, int service = 0) {
        int t = add_trip(service);
        for (std::size_t i = 0; i < times.size(); ++i)
            row(t, static_cast<int>(i + 1), times[i].first, times[i].second, static_cast<int>(i));
        return t;
    }
    void frequency(int t, int start, int end, int headway) {
        frequency_trip.push_back(t);
        frequency_start.push_back(start);
        frequency_end.push_back(end);
        frequency_headway.push_back(headway);
    }
    Timetable view() const {
        Timetable t;
        t.trip = column(trip);
        t.sequence = column(sequence);
        t.arrival = column(arrival);
        t.departure = column(departure);
        t.stop = column(stop);
        t.restriction = column(restriction);
        t.trip_route = column(trip_route);
        t.trip_service = column(trip_service);
        t.service_days = service_days;
        t.service_next_days = service_next_days;
        t.frequency_trip = column(frequency_trip);
        t.frequency_start = column(frequency_start);
        t.frequency_end = column(frequency_end);
        t.frequency_headway = column(frequency_headway);
        t.route_type = column(route_type);
        t.place_count = 4;
        return t;
    }
    Timetable_layout layout() const {
        Timetable_layout l;
        EXPECT_TRUE(lay_out(view(), l));
        return l;
    }
};

typedef std::vector<std::int32_t> Ints;

// Two locals and an express that leaves between them and overtakes the first.
Feed overtaking() {
    Feed f;
    // The first local reaches stop 2 at 7:40. The express leaves stop 0 five minutes after it, is
    // still behind at stop 1 (7:12 against 7:10), and arrives at 7:30.
    f.run({{hm(7, 0), hm(7, 0)}, {hm(7, 10), hm(7, 11)}, {hm(7, 40), hm(7, 40)}});
    f.run({{hm(7, 10), hm(7, 10)}, {hm(7, 20), hm(7, 21)}, {hm(7, 50), hm(7, 50)}});
    f.run({{hm(7, 5), hm(7, 5)}, {hm(7, 12), hm(7, 12)}, {hm(7, 30), hm(7, 30)}});
    return f;
}

}  // namespace

TEST(TimetableLayout, AnOvertakingRunGetsAChainOfItsOwn) {
    Timetable_layout l = overtaking().layout();
    // Chain c holds the runs from entry c up to, but not including, entry c + 1: runs 0 and 1,
    // then run 2.
    EXPECT_EQ(l.chain_run_begin, (Ints{0, 2, 3}));  // both locals, then the express
    // Each run has one entry per hop, so three runs over three stops give six. The second local's
    // 7:10 and 7:21 follow the first local's 7:00 and 7:11.
    EXPECT_EQ(l.departures, (Ints{hm(7, 0), hm(7, 11), hm(7, 10), hm(7, 21), hm(7, 5), hm(7, 12)}));
    EXPECT_EQ(l.arrivals, (Ints{hm(7, 10), hm(7, 40), hm(7, 20), hm(7, 50), hm(7, 12), hm(7, 30)}));
    EXPECT_EQ(l.choice_trip, (Ints{0, 1, 2}));
    EXPECT_EQ(l.chain_stops, (Ints{0, 1, 2, 0, 1, 2}));
    // Start and end nodes of 4 places, then arrival and departure per (stop, route type), then chains.
    EXPECT_EQ(l.pairs, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 3}, {1, 3}, {2, 3}}));
    // Places take nodes 0 to 7 and the three pairs 8 to 13. Each chain then needs two nodes per
    // hop, four here, so the chains begin at 14 and 18 and the count is 22.
    EXPECT_EQ(l.chain_node, (Ints{14, 18}));
    // Pair k has its arrival node at 8 + 2k and its departure node right after it; both chains
    // share these nodes.
    EXPECT_EQ(l.chain_arrive, (Ints{8, 10, 12, 8, 10, 12}));
    EXPECT_EQ(l.node_count, 22);
    // Seven edges per chain: two rides, two boardings, two alightings and one for staying on board
    // at the middle stop.
    EXPECT_EQ(l.edges, 14u);
    EXPECT_EQ((std::make_pair(l.trips_with_runs, l.runs)), (std::make_pair(3, std::size_t(3))));
    EXPECT_EQ(l.every_day, days({0}));
}

TEST(TimetableLayout, NoRunMayReachAStopBeforeTheOneAheadHasLeftIt) {
    Feed f;
    f.run({{hm(7, 0), hm(7, 0)}, {hm(7, 10), hm(7, 15)}, {hm(7, 40), hm(7, 40)}});
    f.run({{hm(7, 1), hm(7, 1)}, {hm(7, 12), hm(7, 16)}, {hm(7, 41), hm(7, 41)}});  // arrives while it stands
    f.run({{hm(7, 2), hm(7, 2)}, {hm(7, 15), hm(7, 17)}, {hm(7, 42), hm(7, 42)}});  // arrives as it leaves
    // The third run reaches stop 1 at 7:15, exactly when the first leaves. Equal times are not
    // enough: a follower has to arrive strictly later to join the chain.
    EXPECT_EQ(f.layout().chain_run_begin, (Ints{0, 1, 2, 3}));
}

TEST(TimetableLayout, RunsOfEqualTimesBecomeOneWithEachTripAndItsDays) {
    Feed f;
    f.run({{hm(8, 0), hm(8, 0)}, {hm(8, 10), hm(8, 10)}}, 1);
    f.run({{hm(8, 0), hm(8, 0)}, {hm(8, 10), hm(8, 10)}}, 0);
    Timetable_layout l = f.layout();
    // The merged run carries the union of both trips' days, while the choices below keep each trip
    // with its own days.
    EXPECT_EQ(l.run_days, (std::vector<Services>{days({0, 1})}));
    EXPECT_EQ(l.choice_begin, (Ints{0, 2}));
    EXPECT_EQ(l.choice_trip, (Ints{0, 1}));
    EXPECT_EQ(l.choice_days, (std::vector<Services>{days({1}), days({0})}));
    // This counts the trips' runs before merging, so it stays 2 although only one run is laid out.
    EXPECT_EQ(l.runs, 2u);
}

TEST(TimetableLayout, RowsInAnyOrderAndHopsOfNoTime) {
    Feed f;
    int a = f.add_trip(), b = f.add_trip();
    // Rows of two trips interleaved and out of sequence; trip b stands still for two hops.
    f.row(a, 20, hm(9, 10), hm(9, 10), 2);
    f.row(b, 3, hm(7, 0), hm(7, 5), 2);
    f.row(a, 5, hm(9, 0), hm(9, 0), 0);
    f.row(b, 1, hm(7, 0), hm(7, 0), 0);
    f.row(b, 2, hm(7, 0), hm(7, 0), 1);
    f.row(a, 10, hm(9, 4), hm(9, 5), 1);
    Timetable_layout l = f.layout();
    EXPECT_EQ(l.chain_run_begin, (Ints{0, 2}));
    // Every hop must take at least a second. Trip b's first hop is stretched to end at 7:00:01,
    // which pushes the second to leave then and arrive at 7:00:02.
    EXPECT_EQ(l.departures, (Ints{hm(7, 0), hm(7, 0) + 1, hm(9, 0), hm(9, 5)}));
    EXPECT_EQ(l.arrivals, (Ints{hm(7, 0) + 1, hm(7, 0) + 2, hm(9, 4), hm(9, 10)}));
    // Runs are ordered by departure, not by trip number: b leaves at 7:00 and a at 9:00.
    EXPECT_EQ(l.choice_trip, (Ints{b, a}));
}

TEST(TimetableLayout, TheFirstTripOutOfSequenceOrBackInTimeIsReported) {
    // Sequence 2 is the row where each problem shows, except in the last case. There both trips
    // are faulty, and trip 0 is reported although its rows come later.
    struct Case {
        char const *name;
        std::vector<std::vector<int>> rows;  // trip, sequence, arrival, departure
        int trip;
        Trip_problem problem;
        int sequence;
    } cases[] = {
        {"repeated sequence", {{0, 1, 100, 100}, {1, 1, 100, 100}, {1, 2, 200, 200}, {1, 2, 300, 300}},
         1, Trip_problem::repeated_sequence, 2},
        {"departs before it arrives", {{1, 1, 100, 100}, {1, 2, 300, 250}}, 1, Trip_problem::departs_before_arrival, 2},
        {"arrives before the departure before", {{1, 1, 100, 150}, {1, 2, 140, 160}}, 1,
         Trip_problem::arrives_before_departure, 2},
        {"later trip in the file, earlier in the trips", {{1, 1, 100, 100}, {1, 2, 90, 90}, {0, 1, 100, 100}, {0, 1, 100, 100}},
         0, Trip_problem::repeated_sequence, 1},
    };
    for (auto const &c : cases) {
        Feed f;
        // Both trips exist in every case, even where the rows use only one, so that trip number 1
        // is valid.
        f.add_trip();
        f.add_trip();
        for (auto const &r : c.rows) f.row(r[0], r[1], r[2], r[3], r[1] - 1);
        Timetable_layout l;
        EXPECT_FALSE(lay_out(f.view(), l)) << c.name;
        EXPECT_EQ((std::make_pair(l.problem_trip, l.problem_sequence)), (std::make_pair(c.trip, c.sequence))) << c.name;
        EXPECT_TRUE(l.problem == c.problem) << c.name;
        // A refused timetable must not leave a half-built layout behind.
        EXPECT_TRUE(l.chain_route.empty()) << c.name;
    }
    Feed one;  // a trip of one row has no runs and nothing to check
    // It departs 100 seconds before it arrives, which would be reported in a longer trip.
    one.row(one.add_trip(), 1, 200, 100, 0);
    Timetable_layout l = one.layout();
    EXPECT_EQ((std::make_pair(l.trips_with_runs, l.chain_route.size())), (std::make_pair(0, std::size_t(0))));
}

TEST(TimetableLayout, RunsAfterMidnightAreAlsoLaidOutForTheNextDay) {
    Feed f;
    // Stop 1 is left at 24:10, so the copy starts there: it leaves at 0:10, arrives at 0:30 and
    // runs on service 0's next day, day 1.
    f.run({{hm(23, 50), hm(23, 50)}, {hm(24, 5), hm(24, 10)}, {hm(24, 30), hm(24, 30)}});
    f.run({{hm(23, 0), hm(23, 0)}, {hm(23, 30), hm(23, 30)}, {hm(24, 30), hm(24, 30)}}, 1);  // no copy for it
    Timetable_layout l = f.layout();
    // Patterns in order: route 0 over stops (0, 1, 2), then over (1, 2) from the first stop left at 24:00.
    EXPECT_EQ(l.chain_stops, (Ints{0, 1, 2, 1, 2}));
    EXPECT_EQ(l.departures, (Ints{hm(23, 0), hm(23, 30), hm(23, 50), hm(24, 10), hm(0, 10)}));
    EXPECT_EQ(l.arrivals, (Ints{hm(23, 30), hm(24, 30), hm(24, 5), hm(24, 30), hm(0, 30)}));
    EXPECT_EQ(l.run_days, (std::vector<Services>{days({1}), days({0}), days({1})}));
    EXPECT_EQ(l.runs, 3u);
}

TEST(TimetableLayout, FrequenciesRepeatTheTripWithinEachPeriod) {
    Feed f;
    int t = f.run({{hm(6, 0), hm(6, 0)}, {hm(6, 10), hm(6, 10)}});
    // The end of a period is exclusive: 8:00 and 8:15 run, 8:30 does not. Likewise the 7:00 period
    // yields a single run, as 7:20 is its end.
    f.frequency(t, hm(8, 0), hm(8, 30), 900);
    f.frequency(t, hm(7, 0), hm(7, 20), 1200);  // rows keep their order
    int none = f.run({{hm(6, 0), hm(6, 0)}, {hm(6, 10), hm(6, 10)}});
    f.frequency(none, hm(9, 0), hm(9, 0), 60);  // an empty period: no run at all
    Timetable_layout l = f.layout();
    // The trip's own 6:00 departure is absent: its rows only supply the offsets, here ten minutes
    // to stop 1, that are added to each repeated start.
    EXPECT_EQ(l.departures, (Ints{hm(7, 0), hm(8, 0), hm(8, 15)}));
    EXPECT_EQ(l.arrivals, (Ints{hm(7, 10), hm(8, 10), hm(8, 25)}));
    EXPECT_EQ((std::make_pair(l.trips_with_runs, l.runs)), (std::make_pair(1, std::size_t(3))));
}

TEST(TimetableLayout, TimesBeyond32BitsAreRefused) {
    Feed f;
    int t = f.run({{0, 0}, {600, 600}});
    // The first repeat leaves at INT_MAX - 100 and would arrive 600 seconds later, 500 past the
    // largest int. This is an exception, not a trip problem with a false return.
    f.frequency(t, INT_MAX - 100, INT_MAX, 1);
    Timetable_layout l;
    EXPECT_THROW(lay_out(f.view(), l), std::overflow_error);
}

TEST(TimetableLayout, ChainEdgesInOrder) {
    Timetable_layout l = overtaking().layout();
    Graph_t g;
    add_chain_edges(columns_of(l), g);
    ASSERT_EQ(boost::num_vertices(g), 22u);
    EXPECT_EQ(count_edges(g), l.edges);
    auto out = [&](std::size_t v) {
        std::vector<std::pair<std::size_t, Edge>> found;
        // Edges are collected in the order the graph lists them, and the checks below rely on that
        // order as well as on the targets.
        for (auto [e, end] = boost::out_edges(v, g); e != end; ++e) found.emplace_back(boost::target(*e, g), g[*e]);
        return found;
    };
    auto ride = out(14);  // L(0) of the locals' chain: one ride with both runs in chain order
    ASSERT_EQ(ride.size(), 1u);
    EXPECT_EQ(ride[0].first, 15u);
    ASSERT_EQ(ride[0].second.duration.timetable.size(), 2u);
    EXPECT_EQ(ride[0].second.duration.timetable[1].get<0>(), hm(7, 10));
    EXPECT_EQ(ride[0].second.duration.timetable[1].get<1>(), hm(7, 20));
    EXPECT_EQ(ride[0].second.duration.timetable[1].get<2>(), days({0}));
    // The call returns the arrival time, not the time spent: at 7:01 the 7:00 run is gone, so the
    // 7:10 run is taken, arriving at 7:20.
    EXPECT_FLOAT_EQ(ride[0].second.duration(hm(7, 1), 0), hm(7, 20));
    auto reach = out(15);  // R(1): alight at stop 1, then stay on board
    ASSERT_EQ(reach.size(), 2u);
    EXPECT_EQ((std::make_pair(reach[0].first, reach[1].first)), (std::make_pair(std::size_t(10), std::size_t(16))));
    EXPECT_EQ(reach[0].second.duration.const_duration, 0);
    EXPECT_EQ(reach[0].second.line_change, 0);
    auto board = out(9);  // the departure node of stop 0: both chains, in chain order
    ASSERT_EQ(board.size(), 2u);
    EXPECT_EQ((std::make_pair(board[0].first, board[1].first)), (std::make_pair(std::size_t(14), std::size_t(18))));
    // Boarding counts as the line change; alighting, checked above, adds none and takes no time.
    EXPECT_EQ(board[1].second.line_change, 1);
    auto last = out(17);  // R(2), at the last stop: alighting only
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].first, 12u);
    EXPECT_EQ(out(12).size(), 0u);  // arrival nodes get their changes and ends elsewhere
}

TEST(TimetableLayout, RunsThatTakeNobodyOnOrLetNobodyOffSomewhereLieInChainsOfTheirOwn) {
    Feed f;
    std::vector<std::pair<int, int>> times = {{hm(7, 0), hm(7, 0)}, {hm(7, 10), hm(7, 11)}, {hm(7, 40), hm(7, 40)}};
    auto later = [&](int hours) {
        auto t = times;
        for (auto &p : t) p = {p.first + hours * 3600, p.second + hours * 3600};
        return t;
    };
    f.run(times);
    f.run(later(1));  // takes nobody on at stop 1
    f.run(later(2));  // marks only what no run does anyway: off at its first stop, on at its last
    f.run(later(3));  // lets nobody off at stop 1
    int const no_pickup = Stop_time_columns::no_pickup, no_drop_off = Stop_time_columns::no_drop_off;
    f.restriction = {0, 0, 0, 0, no_pickup, 0, no_drop_off, 0, no_pickup, 0, no_drop_off, 0};
    Timetable_layout l = f.layout();
    // The first and third trips share a chain; the usual access sorts first, then by access.
    EXPECT_EQ(l.chain_run_begin, (Ints{0, 2, 3, 4}));
    EXPECT_EQ(l.choice_trip, (Ints{0, 2, 3, 1}));
    int const board = Timetable_layout::board, alight = Timetable_layout::alight, both = board | alight;
    EXPECT_EQ(l.chain_access, (Ints{board, both, alight, board, board, alight, board, alight, alight}));
    EXPECT_EQ(l.chain_node, (Ints{14, 18, 22}));
    Graph_t g;
    add_chain_edges(columns_of(l), g);
    EXPECT_EQ(count_edges(g), l.edges);
    EXPECT_EQ(l.edges, 3 * 7u - 2);
    auto targets = [&](std::size_t v) {
        std::vector<std::size_t> found;
        for (auto [e, end] = boost::out_edges(v, g); e != end; ++e) found.push_back(boost::target(*e, g));
        return found;
    };
    // Stop 1's departure node boards the chains that take travellers on there (L(1) = first node + 2).
    EXPECT_EQ(targets(11), (std::vector<std::size_t>{14 + 2, 18 + 2}));
    // R(1) of the chain that lets nobody off there only stays on board.
    EXPECT_EQ(targets(18 + 1), (std::vector<std::size_t>{18 + 2}));
    EXPECT_EQ(targets(22 + 1), (std::vector<std::size_t>{10, 22 + 2}));
    // Without restrictions, or with those alone that change nothing, the layout is the plain one.
    Feed plain = f;
    plain.restriction.clear();
    Feed marked = f;
    marked.restriction = {no_drop_off, 0, no_pickup, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(plain.layout().chain_access, marked.layout().chain_access);
    EXPECT_EQ(plain.layout().chain_run_begin, (Ints{0, 4}));
}

TEST(TimetableLayout, ChainEdgesRefuseColumnsThatDoNotFit) {
    Timetable_layout l = overtaking().layout();
    Graph_t g;
    add_chain_edges(columns_of(l), g);
    EXPECT_THROW(add_chain_edges(columns_of(l), g), std::invalid_argument);  // g has nodes
    Graph_t empty;
    for (int bad = 0; bad < 5; ++bad) {
        Timetable_layout broken = l;
        if (bad == 0) broken.chain_arrive.pop_back();
        if (bad == 1) broken.departures.pop_back();
        if (bad == 2) broken.node_count = 20;
        if (bad == 3) broken.chain_arrive[0] = 21;
        if (bad == 4) broken.chain_access.pop_back();
        EXPECT_THROW(add_chain_edges(columns_of(broken), empty), std::invalid_argument) << bad;
        EXPECT_EQ(boost::num_vertices(empty), 0u) << bad;
    }
    // Distinct seconds that are one 32-bit float cannot be a run.
    Timetable_layout close = l;
    close.departures[0] = 33554433;
    close.arrivals[0] = 33554434;
    EXPECT_THROW(add_chain_edges(columns_of(close), empty), std::invalid_argument);
    EXPECT_EQ(boost::num_vertices(empty), 0u);
}
