// Runs from trips, first-in-first-out chains from runs, nodes and edges from chains.
#include "timetable_layout.h"

#include "stop_times_reader.h"

#include <algorithm>
#include <climits>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>

namespace {

// Held as 64 bits so that sums with frequency offsets are made before they are narrowed. A
// departure of 90000 lies on the following day, at second 3600.
constexpr std::int64_t day_seconds = 86400;

// Rows 0..n-1 grouped by key, each group in row order: rows[begin[k] .. begin[k + 1]) have key k.
void group(Column<std::int32_t> const &key, std::size_t keys, std::vector<std::size_t> &begin,
           std::vector<std::int32_t> &rows) {
    // A counting sort: sizes are counted one slot too high, so that the running sum turns them
    // into starts. Keys 1, 0, 1 with two groups give begin 0, 1, 3 and rows 1, 0, 2. A group
    // without rows has equal neighbours in `begin`.
    begin.assign(keys + 1, 0);
    for (std::size_t i = 0; i < key.size; ++i) {
        // Checked before the key is used as an index; the negative test comes first because the
        // cast would turn -1 into a huge number.
        if (key[i] < 0 || static_cast<std::size_t>(key[i]) >= keys)
            throw std::out_of_range("row " + std::to_string(i) + " names no trip");
        ++begin[static_cast<std::size_t>(key[i]) + 1];
    }
    for (std::size_t k = 0; k < keys; ++k) begin[k + 1] += begin[k];
    rows.resize(key.size);
    // A separate write position per group, so that `begin` keeps the starts while the rows are
    // dealt out in ascending order.
    std::vector<std::size_t> next(begin.begin(), begin.end() - 1);
    for (std::size_t i = 0; i < key.size; ++i) rows[next[static_cast<std::size_t>(key[i])]++] = static_cast<std::int32_t>(i);
}

// Compared on every field, sequence first: rows that tie are identical, so the unstable sort in
// `times` gives one result whatever the file order was.
struct Row {
    std::int32_t sequence, arrival, departure, stop, restriction;
    bool operator<(Row const &o) const {
        return std::tie(sequence, arrival, departure, stop, restriction) <
               std::tie(o.sequence, o.arrival, o.departure, o.stop, o.restriction);
    }
};

constexpr std::int32_t board = Timetable_layout::board, alight = Timetable_layout::alight;

// A run: `hops` departures followed by `hops` arrivals in the pool, from `at` on.
struct Run {
    // An index rather than an iterator, since the pool may move its storage while runs are still
    // being added.
    std::size_t at;
    Services days;
    std::int32_t trip;
};

// The runs that share route, stops and access, and so may share chains. `access` runs parallel to
// `stops`; the number of hops is one less than the number of stops and is not stored with each
// run.
struct Pattern {
    std::int32_t route;
    std::vector<std::int32_t> stops, access;
    std::vector<Run> runs;  // in the order they were made
};

// Used once: `trips` fills the patterns and the pool, then `chains` turns them into the layout and
// empties the pool. A false return from `trips` leaves `out_` half filled, which `lay_out` clears
// up. The vectors for rows, stops, access, departures, arrivals and offsets are scratch space for
// the trip at hand.
class Builder {
public:
    Builder(Timetable const &t, Timetable_layout &out) : t_(t), out_(out) {}

    bool trips() {
        std::size_t trips = t_.trip_route.size;
        std::vector<std::size_t> begin, frequency_begin;
        std::vector<std::int32_t> order, frequency_order;
        group(t_.trip, trips, begin, order);
        group(t_.frequency_trip, trips, frequency_begin, frequency_order);
        // A trip of n rows makes n - 1 departures and n - 1 arrivals per run, so twice the row
        // count is enough for one run each.
        pool_.reserve(2 * t_.trip.size);  // the runs of a timetable without frequencies or late runs
        for (std::size_t trip = 0; trip < trips; ++trip) {
            rows_.clear();
            for (std::size_t k = begin[trip]; k < begin[trip + 1]; ++k) {
                std::size_t i = static_cast<std::size_t>(order[k]);
                rows_.push_back(Row{t_.sequence[i], t_.arrival[i], t_.departure[i], t_.stop[i],
                                    t_.restriction.size ? t_.restriction[i] : 0});
            }
            // A single row makes no hop. Such a trip is skipped before `times` looks at it, so its
            // row is not checked either.
            if (rows_.size() < 2) continue;
            // Must come before the offsets, which are measured from the first departure that this
            // call leaves in `deps_`.
            if (!times(static_cast<int>(trip))) return false;
            offsets_.clear();
            if (frequency_begin[trip] == frequency_begin[trip + 1]) {
                offsets_.push_back(0);
            } else {
                for (std::size_t k = frequency_begin[trip]; k < frequency_begin[trip + 1]; ++k) {
                    std::size_t i = static_cast<std::size_t>(frequency_order[k]);
                    // Frequencies move the whole trip so that its first departure falls on the
                    // start and then on each headway; the end is excluded. With a first departure
                    // at 28800 and a window from 21600 to 25200 every 1800, the offsets are -7200
                    // and -5400, giving departures at 21600 and 23400.
                    std::int64_t first = deps_[0];
                    // With a headway of 0 or less the loop below would not advance towards its
                    // end.
                    if (t_.frequency_headway[i] <= 0) throw std::invalid_argument("timetable layout: a headway not above 0");
                    for (std::int64_t x = t_.frequency_start[i] - first; x < t_.frequency_end[i] - first;
                         x += t_.frequency_headway[i])
                        offsets_.push_back(x);
                }
            }
            runs_of(static_cast<std::int32_t>(trip));
        }
        return true;
    }

    void chains() {
        std::vector<std::pair<std::int32_t, std::int32_t>> served;
        // Half of the pool is departures and half arrivals; merging equal runs can only make the
        // columns shorter.
        out_.departures.reserve(pool_.size() / 2);
        out_.arrivals.reserve(pool_.size() / 2);
        for (auto &entry : patterns_) {
            Pattern &p = entry.second;
            std::size_t hops = p.stops.size() - 1;
            // Iterators into the pool are good here because nothing is added to it any more. Each
            // points at the run's 2 * hops numbers.
            auto times = [&](Run const &r) { return pool_.begin() + static_cast<std::ptrdiff_t>(r.at); };
            // Sorted by departures, then arrivals; runs of equal times become one, keeping each
            // trip with its days in the order the runs were made.
            std::stable_sort(p.runs.begin(), p.runs.end(), [&](Run const &a, Run const &b) {
                return std::lexicographical_compare(times(a), times(a) + 2 * hops, times(b), times(b) + 2 * hops);
            });
            std::vector<std::vector<std::size_t>> split;  // per chain, the first runs of its merged groups
            // Set only at the first run of each group of equal times, which is also the index that
            // `split` stores.
            std::vector<std::size_t> group_end(p.runs.size());
            for (std::size_t i = 0; i < p.runs.size();) {
                std::size_t j = i + 1;
                while (j < p.runs.size() && std::equal(times(p.runs[i]), times(p.runs[i]) + 2 * hops, times(p.runs[j])))
                    ++j;
                group_end[i] = j;
                bool placed = false;
                // First fit: the run joins the earliest chain whose last run it may follow.
                // Testing the last run is enough, because arrivals never fall along a chain: if a
                // leaves a stop before b reaches it, and c reaches it no earlier than b, then a is
                // clear of c too.
                for (auto &chain : split) {
                    if (follows(times(p.runs[chain.back()]), times(p.runs[i]), hops)) {
                        chain.push_back(i);
                        placed = true;
                        break;
                    }
                }
                if (!placed) split.push_back({i});
                i = j;
            }
            std::int32_t route_type = t_.route_type[static_cast<std::size_t>(p.route)];
            for (std::int32_t stop : p.stops) served.emplace_back(stop, route_type);
            for (auto const &chain : split) {
                out_.chain_route.push_back(p.route);
                // Starts are noted before the entries are appended; the end of a chain is the
                // start of the next one, and the closing entries after the loop serve the last.
                out_.chain_stop_begin.push_back(checked(out_.chain_stops.size()));
                out_.chain_stops.insert(out_.chain_stops.end(), p.stops.begin(), p.stops.end());
                out_.chain_access.insert(out_.chain_access.end(), p.access.begin(), p.access.end());
                out_.chain_run_begin.push_back(checked(out_.run_days.size()));
                for (std::size_t first : chain) {
                    Services days;
                    // A merged run keeps the list of trips it can stand for, each with its own
                    // days, while `run_days` gets the union. Two trips with equal times on
                    // different days thus take one place in the chain.
                    out_.choice_begin.push_back(checked(out_.choice_trip.size()));
                    for (std::size_t k = first; k < group_end[first]; ++k) {
                        days |= p.runs[k].days;
                        out_.choice_trip.push_back(p.runs[k].trip);
                        out_.choice_days.push_back(p.runs[k].days);
                    }
                    out_.run_days.push_back(days);
                    out_.every_day |= days;
                    auto at = times(p.runs[first]);
                    // Written run after run, with `hops` numbers each, in both columns alike.
                    // `add_chain_edges` steps through them by that stride.
                    for (std::size_t h = 0; h < hops; ++h) {
                        out_.departures.push_back(at[static_cast<std::ptrdiff_t>(h)]);
                        out_.arrivals.push_back(at[static_cast<std::ptrdiff_t>(hops + h)]);
                    }
                }
            }
            // Swapping with an empty vector releases the memory, which `clear` would keep; the
            // layout grows while the patterns are used up.
            std::vector<Run>().swap(p.runs);
        }
        std::vector<std::int32_t>().swap(pool_);
        out_.chain_stop_begin.push_back(checked(out_.chain_stops.size()));
        out_.chain_run_begin.push_back(checked(out_.run_days.size()));
        out_.choice_begin.push_back(checked(out_.choice_trip.size()));

        // Sorted and without duplicates, because the position of a pair fixes its nodes and the
        // binary search below relies on the order.
        std::sort(served.begin(), served.end());
        served.erase(std::unique(served.begin(), served.end()), served.end());
        out_.pairs = std::move(served);
        // Nodes are numbered in three blocks: two per place, two per pair of stop and route type,
        // then those of the chains.
        std::int64_t node = 2 * static_cast<std::int64_t>(t_.place_count) + 2 * static_cast<std::int64_t>(out_.pairs.size());
        std::int32_t const pair_base = checked(2 * static_cast<std::int64_t>(t_.place_count));
        std::size_t chains = out_.chain_route.size();
        for (std::size_t c = 0; c < chains; ++c) {
            out_.chain_node.push_back(checked(node));
            std::int64_t stops = out_.chain_stop_begin[c + 1] - out_.chain_stop_begin[c];
            // A chain of n stops has a departure node at all but the last and an arrival node at
            // all but the first: 2n - 2 nodes. Three stops make 4 nodes, with two rides and one
            // edge for staying on board, so 3 edges.
            node += 2 * stops - 2;
            out_.edges += static_cast<std::size_t>(2 * stops - 3);  // rides and staying on board
            std::int32_t route_type = t_.route_type[static_cast<std::size_t>(out_.chain_route[c])];
            for (std::int32_t k = out_.chain_stop_begin[c]; k < out_.chain_stop_begin[c + 1]; ++k) {
                std::int32_t access = out_.chain_access[static_cast<std::size_t>(k)];
                // Counts the same edges that `add_chain_edges` adds: `pattern` has already cleared
                // alighting at the first stop and boarding at the last.
                out_.edges += static_cast<std::size_t>(((access & board) != 0) + ((access & alight) != 0));
                auto pair = std::make_pair(out_.chain_stops[static_cast<std::size_t>(k)], route_type);
                auto at = std::lower_bound(out_.pairs.begin(), out_.pairs.end(), pair) - out_.pairs.begin();
                // The pair's first node takes those who alight, and the next one is where boarding
                // starts. With 10 places, pair 3 has nodes 26 and 27, and 26 is stored.
                out_.chain_arrive.push_back(checked(pair_base + 2 * static_cast<std::int64_t>(at)));
            }
        }
        out_.node_count = checked(node);
    }

private:
    // The trip's rows in stop order, checked, with hops of no time moved apart; false on a problem.
    bool times(int trip) {
        bool sorted = true;
        // Rows already in strictly rising sequence need no sort. A repeated sequence number does
        // go through it, which puts the repeated rows side by side for the check below.
        for (std::size_t i = 1; i < rows_.size() && sorted; ++i) sorted = rows_[i - 1].sequence < rows_[i].sequence;
        if (!sorted) std::sort(rows_.begin(), rows_.end());
        // Plain means that every time can be taken as it stands: each arrival is strictly later
        // than the departure before it, and no stop is left before it is reached.
        bool plain = true;
        for (std::size_t i = 0; i < rows_.size() && plain; ++i) {
            Row const &r = rows_[i];
            plain = r.arrival <= r.departure &&
                    (i == 0 || (rows_[i - 1].sequence < r.sequence && rows_[i - 1].departure < r.arrival));
        }
        stops_.clear();
        access_.clear();
        deps_.clear();
        arrs_.clear();
        for (Row const &r : rows_)
            access_.push_back((r.restriction & Stop_time_columns::no_pickup ? 0 : board) |
                              (r.restriction & Stop_time_columns::no_drop_off ? 0 : alight));
        if (plain) {
            // Hop h leaves stop h at `deps_[h]` and reaches stop h + 1 at `arrs_[h]`, so the last
            // departure and the first arrival are left out.
            for (std::size_t i = 0; i < rows_.size(); ++i) {
                stops_.push_back(rows_[i].stop);
                if (i + 1 < rows_.size()) deps_.push_back(rows_[i].departure);
                if (i > 0) arrs_.push_back(rows_[i].arrival);
            }
            return true;
        }
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            Row const &r = rows_[i];
            // Tests compare the given times, not the moved ones, so a shift made below is never
            // reported as a problem. The first bad row in stop order is the one named.
            Trip_problem problem = Trip_problem::none;
            if (i > 0 && r.sequence == rows_[i - 1].sequence)
                problem = Trip_problem::repeated_sequence;
            else if (r.departure < r.arrival)
                problem = Trip_problem::departs_before_arrival;
            else if (i > 0 && r.arrival < rows_[i - 1].departure)
                problem = Trip_problem::arrives_before_departure;
            if (problem != Trip_problem::none) {
                out_.problem = problem;
                out_.problem_trip = trip;
                out_.problem_sequence = r.sequence;
                return false;
            }
            std::int64_t arrival = r.arrival, departure = r.departure;
            if (i > 0) {
                // A hop of no time cannot be a timetable run: it takes one second.
                arrival = std::max(arrival, deps_.back() + 1);
                // A shift carries on until a wait or a longer hop absorbs it. Stops at 100, 100
                // and 101 with no waiting become 100, 101 and 102.
                departure = std::max(departure, arrival);
                arrs_.push_back(arrival);
            }
            stops_.push_back(r.stop);
            deps_.push_back(departure);
        }
        // The last stop's departure was needed only while its row was handled; without it `deps_`
        // and `arrs_` have one entry per hop.
        deps_.pop_back();
        return true;
    }

    // The trip's runs, each offset (a frequency start, or 0) with the copy for the next day.
    void runs_of(std::int32_t trip) {
        std::size_t s = static_cast<std::size_t>(t_.trip_service[static_cast<std::size_t>(trip)]);
        // `at` throws for a service index outside the lists, including a negative one, which the
        // cast has made huge.
        Services const &days = t_.service_days.at(s), &next = t_.service_next_days.at(s);
        std::int32_t route = t_.trip_route[static_cast<std::size_t>(trip)];
        std::size_t hops = deps_.size(), made = 0;
        // Kept across offsets to spare a map search for each frequency run. The pointers hold
        // because inserting into a `std::map` does not move its other entries.
        Pattern *whole = nullptr, *tail = nullptr;
        std::size_t tail_from = 0;
        for (std::int64_t offset : offsets_) {
            if (days.any()) {
                if (!whole) whole = &pattern(route, 0);
                add(*whole, 0, hops, offset, days, trip);
                ++made;
            }
            // The copy holds only the hops that depart at or after midnight, moved back by a day.
            // Departures 86000, 86500 and 87000 give j = 1 and a copy leaving at 100 and 600; the
            // hop that crosses midnight stays in the whole run alone. The test on the last
            // departure ensures that at least one hop is left, and `times` leaves `deps_` rising,
            // as the search needs.
            if (deps_.back() + offset >= day_seconds && next.any()) {
                std::size_t j = static_cast<std::size_t>(
                    std::lower_bound(deps_.begin(), deps_.end(), day_seconds - offset) - deps_.begin());
                // Another offset can put midnight at another stop, and then the copy has another
                // list of stops.
                if (!tail || tail_from != j) {
                    tail = &pattern(route, j);
                    tail_from = j;
                }
                add(*tail, j, hops, offset - day_seconds, next, trip);
                ++made;
            }
        }
        if (made) ++out_.trips_with_runs;
        out_.runs += made;
    }

    // The pattern of the trip's stops from `from` on: runs of one route and stops whose access
    // differs lie apart. The key holds the access only where it is not the usual one, so that
    // timetables without restrictions are laid out in the same order as before there were any.
    Pattern &pattern(std::int32_t route, std::size_t from) {
        // The key is a member so that its vectors keep their storage from one search to the next.
        std::get<0>(key_) = route;
        std::get<1>(key_).assign(stops_.begin() + static_cast<std::ptrdiff_t>(from), stops_.end());
        std::vector<std::int32_t> &access = std::get<2>(key_);
        access.assign(access_.begin() + static_cast<std::ptrdiff_t>(from), access_.end());
        // Nobody can alight where the run begins or board where it ends. This also holds for a
        // copy that begins in the middle of the trip, where alighting was allowed.
        access.front() &= ~alight;
        access.back() &= ~board;
        bool usual = access.front() == board && access.back() == alight;
        for (std::size_t j = 1; j + 1 < access.size() && usual; ++j) usual = access[j] == (board | alight);
        // Saved before the key's copy may be emptied, since the pattern keeps the full list. An
        // empty key cannot clash with an unusual one, which has an entry per stop.
        normal_ = access;
        if (usual) access.clear();
        Pattern &p = patterns_[key_];
        // No stops means that the entry has just been made, as a real pattern has at least two.
        if (p.stops.empty()) {
            p.route = route;
            p.stops = std::get<1>(key_);
            p.access = normal_;
        }
        return p;
    }

    void add(Pattern &p, std::size_t from, std::size_t hops, std::int64_t offset, Services const &days,
             std::int32_t trip) {
        // The start is taken before the times are appended: first the departures of all hops, then
        // their arrivals, the order that `chains` and `follows` read.
        p.runs.push_back(Run{pool_.size(), days, trip});
        for (std::size_t h = from; h < hops; ++h) pool_.push_back(checked(deps_[h] + offset));
        for (std::size_t h = from; h < hops; ++h) pool_.push_back(checked(arrs_[h] + offset));
    }

    // May a run follow `last` in one chain? It must not overtake it (arrive anywhere earlier) nor
    // reach an intermediate stop before `last` has left it; departures come sorted.
    static bool follows(std::vector<std::int32_t>::const_iterator last,
                        std::vector<std::int32_t>::const_iterator run, std::size_t hops) {
        // Arrivals lie `hops` places after the departures, so `ra[h - 1]` is the arrival at stop h
        // and `last[h]` the departure from it.
        auto la = last + static_cast<std::ptrdiff_t>(hops), ra = run + static_cast<std::ptrdiff_t>(hops);
        for (std::size_t h = 0; h < hops; ++h)
            if (la[static_cast<std::ptrdiff_t>(h)] > ra[static_cast<std::ptrdiff_t>(h)]) return false;
        // Strict: if `last` leaves a stop at 200, a run reaching it at 200 is refused and one at
        // 201 fits. Later departures need no test of their own, since a run leaves a stop no
        // earlier than it reaches it.
        for (std::size_t h = 1; h < hops; ++h)
            if (!(last[static_cast<std::ptrdiff_t>(h)] < ra[static_cast<std::ptrdiff_t>(h - 1)])) return false;
        return true;
    }

    template <class N>
    static std::int32_t checked(N value) {
        bool below = false;
        // Only for signed types: for an unsigned one the lower bound would convert to a huge
        // number and ordinary values would count as below it.
        if constexpr (std::is_signed<N>::value) below = value < static_cast<N>(INT32_MIN);
        if (below || value > static_cast<N>(INT32_MAX))
            throw std::overflow_error("timetable layout: a value beyond 32 bits");
        return static_cast<std::int32_t>(value);
    }

    Timetable const &t_;
    Timetable_layout &out_;
    std::vector<Row> rows_;
    std::vector<std::int32_t> stops_, access_, normal_;
    // Wider than the columns, so that adding an offset cannot overflow before `checked` sees the
    // sum.
    std::vector<std::int64_t> deps_, arrs_, offsets_;
    std::vector<std::int32_t> pool_;
    typedef std::tuple<std::int32_t, std::vector<std::int32_t>, std::vector<std::int32_t>> Key;  // route, stops, access
    Key key_;
    // An ordered map, so the chains come out by route, stops and access whatever the order of the
    // trips.
    std::map<Key, Pattern> patterns_;
};

}  // namespace

bool lay_out(Timetable const &timetable, Timetable_layout &layout) {
    // Cleared first because the builder appends to the lists and adds to the counts.
    layout = Timetable_layout();
    Builder b(timetable, layout);
    if (!b.trips()) {
        // Only the description of the problem survives; counts that earlier trips had already
        // added go back to their defaults.
        Timetable_layout failed;
        failed.problem = layout.problem;
        failed.problem_trip = layout.problem_trip;
        failed.problem_sequence = layout.problem_sequence;
        layout = std::move(failed);
        return false;
    }
    b.chains();
    return true;
}

namespace {

template <class T>
Column<T> column_of(std::vector<T> const &v) {
    return Column<T>{v.data(), v.size()};
}

// Turns a failed check into an exception, with one message for all of them.
void need(bool fits) {
    if (!fits) throw std::invalid_argument("chain columns do not fit together");
}

}  // namespace

Chain_columns columns_of(Timetable_layout const &layout) {
    Chain_columns c;
    c.node_count = layout.node_count;
    c.node = column_of(layout.chain_node);
    c.stop_begin = column_of(layout.chain_stop_begin);
    c.run_begin = column_of(layout.chain_run_begin);
    c.arrive = column_of(layout.chain_arrive);
    c.departures = column_of(layout.departures);
    c.arrivals = column_of(layout.arrivals);
    c.access = column_of(layout.chain_access);
    c.run_days = column_of(layout.run_days);
    return c;
}

// Checks the columns as a whole, then builds a separate graph and swaps it in at the end, so an
// exception on the way leaves `g` as it was. `g` must have no vertices.
void add_chain_edges(Chain_columns const &c, Graph_t &g) {
    need(boost::num_vertices(g) == 0 && c.node_count >= 0);
    std::size_t chains = c.node.size, nodes = static_cast<std::size_t>(c.node_count);
    need(c.stop_begin.size == chains + 1 && c.run_begin.size == chains + 1 && c.departures.size == c.arrivals.size);
    need(c.stop_begin[0] == 0 && c.run_begin[0] == 0 && static_cast<std::size_t>(c.stop_begin[chains]) == c.arrive.size &&
         static_cast<std::size_t>(c.run_begin[chains]) == c.run_days.size);
    std::size_t times = 0;  // where the chain's runs begin in departures and arrivals
    // Starts at 0, steps that are not negative and a fixed end together keep every later index
    // within its column. Each chain takes runs * (stops - 1) times: 4 runs over 3 stops take 8.
    for (std::size_t k = 0; k < chains; ++k) {
        std::int64_t stops = c.stop_begin[k + 1] - c.stop_begin[k], runs = c.run_begin[k + 1] - c.run_begin[k];
        need(stops >= 2 && runs >= 0 && c.node[k] >= 0 && c.node[k] + 2 * stops - 2 <= c.node_count);
        times += static_cast<std::size_t>(runs * (stops - 1));
    }
    need(times == c.departures.size);
    // The node after `arrive` is used for boarding, so it has to exist as well.
    for (std::size_t i = 0; i < c.arrive.size; ++i)
        need(c.arrive[i] >= 0 && static_cast<std::size_t>(c.arrive[i]) + 1 < nodes);
    need(c.access.size == 0 || c.access.size == c.arrive.size);

    Graph_t built(nodes);
    // Alighting and staying on board cost no time and no change; boarding differs only in counting
    // one line change.
    Edge free;
    free.duration = Duration(0.f);
    Edge boarding = free;
    boarding.line_change = 1;
    times = 0;
    for (std::size_t k = 0; k < chains; ++k) {
        std::size_t first_stop = static_cast<std::size_t>(c.stop_begin[k]);
        std::size_t n = static_cast<std::size_t>(c.stop_begin[k + 1]) - first_stop;
        std::size_t r0 = static_cast<std::size_t>(c.run_begin[k]), r1 = static_cast<std::size_t>(c.run_begin[k + 1]);
        std::size_t hops = n - 1, node = static_cast<std::size_t>(c.node[k]);
        for (std::size_t j = 0; j < hops; ++j) {
            // Filled in place: the graph would copy a filled record.
            Duration &ride = built[boost::add_edge(node + 2 * j, node + 2 * j + 1, Edge(), built).first].duration;
            ride.timetable.reserve(r1 - r0);
            // Run after run, the same hop lies `hops` entries further on. With 2 hops and times
            // from 10, hop 1 reads 11, 13, 15.
            for (std::size_t r = r0, at = times + j; r < r1; ++r, at += hops) {
                float start = static_cast<float>(c.departures[at]);
                float arrival = static_cast<float>(c.arrivals[at]);
                // Compared after the conversion, because a float holds whole numbers exactly only
                // up to 16777216: beyond that, two different seconds can become equal, and such a
                // ride is refused.
                if (!(start < arrival)) throw std::invalid_argument("precondition failed: start < arrival");
                ride.timetable.push_back(Time(start, arrival, c.run_days[r]));
            }
            ride.note_runs();
        }
        times += (r1 - r0) * hops;
        for (std::size_t j = 0; j < n; ++j) {
            std::size_t arrive = static_cast<std::size_t>(c.arrive[first_stop + j]);
            // With node 100, stop 2 is reached at 103 and left from 104. The first stop has no
            // `reach` and the last no `leave`; the tests on j keep those numbers, which lie
            // outside the chain, from being used.
            std::size_t leave = node + 2 * j, reach = node + 2 * j - 1;
            // An empty access column means that boarding and alighting are allowed at every stop.
            std::int32_t access = c.access.size ? c.access[first_stop + j] : board | alight;
            if (j > 0) {
                if (access & alight) boost::add_edge(reach, arrive, free, built);
                // Staying on board does not depend on access: a vehicle that takes nobody on or
                // off still carries its passengers through.
                if (j + 1 < n) boost::add_edge(reach, leave, free, built);
            }
            if (j + 1 < n && (access & board)) boost::add_edge(arrive + 1, leave, boarding, built);
        }
    }
    swap_graphs(g, built);
}
