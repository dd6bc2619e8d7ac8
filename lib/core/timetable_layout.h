// Laying out a timetable in a graph: trips' stop times become runs, the runs of one route and stop
// pattern become first-in-first-out chains, and each chain gets its own nodes and edges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "graph.h"

// A read-only view of n values owned elsewhere.
template <class T>
struct Column {
    T const *data = nullptr;
    std::size_t size = 0;
    T operator[](std::size_t i) const { return data[i]; }
};

struct Timetable {
    // One row per stop time, in file order; times are seconds after the service day's midnight.
    Column<std::int32_t> trip, sequence, arrival, departure, stop;
    // Per row, what the vehicle does not do at the stop (Stop_time_columns::Restriction bits), or
    // empty where no row has a restriction.
    Column<std::int32_t> restriction;
    // Per trip: its route and its service.
    Column<std::int32_t> trip_route, trip_service;
    // Per service: the days it runs, and the days its runs after midnight are also laid out on
    // (day k when the service runs on day k - 1).
    std::vector<Services> service_days, service_next_days;
    // frequencies.txt rows in file order; headways are above 0.
    Column<std::int32_t> frequency_trip, frequency_start, frequency_end, frequency_headway;
    // Per route: its route type.
    Column<std::int32_t> route_type;
    // Stops and stations with a start and an end node (nodes 0 to 2 * place_count - 1).
    int place_count = 0;
};

enum class Trip_problem { none, repeated_sequence, departs_before_arrival, arrives_before_departure };

struct Timetable_layout {
    // The first trip found out of sequence or back in time and the stop_sequence of the row that
    // shows it; nothing is laid out then.
    Trip_problem problem = Trip_problem::none;
    int problem_trip = -1;
    std::int32_t problem_sequence = 0;

    int trips_with_runs = 0;
    std::size_t runs = 0;  // before runs of equal times merge
    Services every_day;    // the days some run operates on
    // The (stop, route type) pairs that rides serve, in order: pair i has its arrival node at
    // 2 * place_count + 2 * i and its departure node one above.
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    int node_count = 0;
    std::size_t edges = 0;  // the chains' edges

    // Chains in order of (route, stops), then in the order first-fit made them. Chain c covers
    // chain_stops[chain_stop_begin[c] ...] and the runs chain_run_begin[c] ... in chain order, and
    // starts at node chain_node[c]: per stop j it has L(j) = node + 2j (not at its last stop) and
    // R(j) = node + 2j - 1 (not at its first).
    std::vector<std::int32_t> chain_route, chain_node, chain_stop_begin, chain_stops, chain_run_begin;
    // Per chain stop, the arrival node of its stop and the chain's route type (the departure node is
    // one above).
    std::vector<std::int32_t> chain_arrive;
    // Per chain stop, whether its runs take travellers on there (board) and let them off (alight);
    // runs that differ in this lie in different chains. The first stop lets nobody off and the last
    // takes nobody on, whatever the feed says.
    enum Access : std::int32_t { board = 1, alight = 2 };
    std::vector<std::int32_t> chain_access;
    // Per run, the departures from stops 0 to n - 2 of its chain, likewise the arrivals at 1 to n - 1.
    std::vector<std::int32_t> departures, arrivals;
    std::vector<Services> run_days;
    // Per run, the trips it stands for (several when runs of equal times merged), with their days.
    std::vector<std::int32_t> choice_begin, choice_trip;
    std::vector<Services> choice_days;
};

// Lays out the runs; false when a trip is out of sequence or back in time (layout.problem).
// A hop of no time takes one second, later times moving up as needed. Throws std::overflow_error
// when a run time or the node count does not fit 32 bits.
bool lay_out(Timetable const &timetable, Timetable_layout &layout);

// The chains of a layout, as add_chain_edges reads them (the columns of Timetable_layout).
struct Chain_columns {
    int node_count = 0;
    Column<std::int32_t> node, stop_begin, run_begin, arrive, departures, arrivals;
    // Timetable_layout::Access per chain stop, or empty for boarding and alighting wherever a chain
    // can.
    Column<std::int32_t> access;
    Column<Services> run_days;
};
Chain_columns columns_of(Timetable_layout const &layout);

// Makes g (which must have no nodes) the graph of the chains: node_count nodes and per chain the
// rides L(j) -> R(j+1) carrying its runs in order, staying on board R(j) -> L(j), boarding from
// the departure node of the stop and route type, alighting to its arrival node (each where the
// chain's access allows). Throws
// std::invalid_argument (g unchanged) for columns that do not fit together or a run that does not
// leave before it arrives as 32-bit floats.
void add_chain_edges(Chain_columns const &chains, Graph_t &g);
