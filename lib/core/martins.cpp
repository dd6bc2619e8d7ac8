// Front ends of the multi-criteria searches (objectives to attribute offsets, instance selection)
// and their out-of-line parts: checks, the memory guard, and the refusal of laps without end.
#include "martins.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include "martins_core.h"

namespace martins_detail {

void check_nodes(int start, int target, std::size_t nodes) {
    // The sign is tested before the cast, which would turn a negative index into a huge one. In an
    // empty graph every start is refused.
    if (start < 0 || static_cast<std::size_t>(start) >= nodes)
        throw std::out_of_range("martins: start node index " + std::to_string(start) +
                                " is not a node of the graph (node count " +
                                std::to_string(nodes) + ")");
    // -1 stands for no target: the search then settles labels for all reachable nodes and returns
    // no paths.
    if (target != -1 && (target < 0 || static_cast<std::size_t>(target) >= nodes))
        throw std::out_of_range("martins: target node index " + std::to_string(target) +
                                " is neither -1 nor a node of the graph (node count " +
                                std::to_string(nodes) + ")");
}

// Each offset must name one of the six float attributes, so that reading it stays defined.
void check_offsets(std::vector<int> const &offsets, std::size_t expected) {
    // martins_core copies N - 1 offsets after this check, so a shorter vector would be read past
    // its end.
    if (offsets.size() != expected)
        throw std::invalid_argument("martins: expected " + std::to_string(expected) +
                                    " attribute offsets, got " + std::to_string(offsets.size()));
    // Accepts 0, 4, 8, 12, 16 and 20. The sign test must precede the remainder, where sizeof makes
    // the arithmetic unsigned.
    for (int o : offsets)
        if (o < 0 || o > 5 * static_cast<int>(sizeof(float)) || o % sizeof(float) != 0)
            throw std::invalid_argument("martins: no float attribute at offset " +
                                        std::to_string(o));
}

// std::endl flushes, so the line is visible before a long search begins.
void write_progress(int start, int target, std::size_t nodes, std::size_t edges) {
    std::cout << "Running martins from " << start << " to " << target
              << ". Total nodes: " << nodes << ", total edges: " << edges << std::endl;
}

namespace {

// refuse_lap indexes this by offset / 4, so the order must follow the float attributes in Edge.
char const *const objective_names[] = {"dist", "elevation", "mode_change", "cost", "line_change",
                                       "co2"};

// The offset must have passed check_offsets. Copying the bytes avoids reading the record through a
// pointer of another type.
float attribute(Edge const &e, int offset) {
    float a;
    std::memcpy(&a, reinterpret_cast<char const *>(&e) + offset, sizeof a);
    return a;
}

// Available memory and free swap, bounded by what the address-space limit still allows.
double system_memory_left() {
    // Stays this large when neither source can be read, so that check_memory then does not stop
    // the search.
    double left = 1e18;
    if (std::FILE *f = std::fopen("/proc/meminfo", "r")) {
        char key[64];
        double kb, sum = 0;
        bool seen = false;
        // A line without the kB suffix still yields two conversions, so the scan goes on past it.
        // The width 63 leaves room for the terminator in key.
        while (std::fscanf(f, "%63s %lf kB", key, &kb) == 2)
            if (!std::strcmp(key, "MemAvailable:") || !std::strcmp(key, "SwapFree:")) {
                sum += kb * 1024;
                seen = true;
            }
        std::fclose(f);
        if (seen)
            left = sum;
    }
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        long pages = 0;
        if (std::FILE *f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(f);
        }
        // Computed in double so that usage above the limit gives a negative room instead of
        // wrapping round. With pages left at 0, the whole limit counts as room.
        double room = static_cast<double>(limit.rlim_cur) -
                      static_cast<double>(pages) * static_cast<double>(sysconf(_SC_PAGESIZE));
        if (room < left)
            left = room;
    }
    return left;
}

}  // namespace

double (*memory_left)() = system_memory_left;
std::size_t memory_check_interval = std::size_t(1) << 20;

// Between two checks a search takes at most a few hundred bytes per label for about a million
// labels, so it stops while that much and a margin for the caller are still free.
void check_memory(std::size_t bytes_held) {
    // 256 MiB plus an eighth of what the search holds: at 8 GiB held, it stops once less than 1.25
    // GiB is left.
    double reserve = 256.0 * (1 << 20) + static_cast<double>(bytes_held) / 8;
    if (memory_left() < reserve)
        throw std::bad_alloc();
}

bool repeatable_hop(Graph_t const &g, int from, int to, float t_from, float t_to,
                    float const *from_costs, float const *to_costs, int const *offsets,
                    std::size_t objectives, int day, bool timed, Edge const **hop) {
    // Parallel edges may join the two nodes, so a mismatch moves on to the next edge and the first
    // that fits is recorded.
    for (auto [ei, ee] = boost::out_edges(static_cast<std::size_t>(from), g); ei != ee; ++ei) {
        if (static_cast<int>(boost::target(*ei, g)) != to)
            continue;
        Edge const &e = g[*ei];
        if (e.duration.const_duration >= 0) {
            if (!same(t_from + e.duration.const_duration, t_to))
                continue;
        } else {
            float arrival;
            if (!timed || !evaluate(e.duration, t_from, day, arrival) || !same(arrival, t_to))
                continue;
        }
        bool fits = true;
        // Repeats the search's own float addition instead of subtracting the labels: 1e8 + 1
        // rounds back to 1e8, so a difference would show 0 and miss the edge.
        for (std::size_t k = 0; k < objectives && fits; ++k)
            fits = same(from_costs[k] + attribute(e, offsets[k]), to_costs[k]);
        if (fits) {
            *hop = &e;
            return true;
        }
    }
    return false;
}

// Both arrays hold objectives + 1 floats, clock first. From costs {100, 5}, a lap of constant
// durations 10 and 20 with increments 2 and -3 gives next {130, 4}.
void next_lap(std::vector<Edge const *> const &edges, int const *offsets, std::size_t objectives,
              float const *costs, float *next) {
    next[0] = costs[0];
    bool timed = false;
    for (std::size_t k = 0; k < objectives; ++k)
        next[k + 1] = costs[k + 1];
    // The edges were collected walking backwards, so reverse order is travel order. Float sums
    // depend on that order, and it must be the one a real lap would use.
    for (auto e = edges.rbegin(); e != edges.rend(); ++e) {
        timed |= (*e)->duration.const_duration < 0;
        next[0] = next[0] + (*e)->duration.const_duration;  // as evaluate does it
        for (std::size_t k = 0; k < objectives; ++k)
            next[k + 1] = next[k + 1] + attribute(**e, offsets[k]);
    }
    // Overwrites the sum above, which took in the negative const_duration that marks a timetabled
    // edge.
    if (timed)
        next[0] = costs[0];
}

void refuse_lap(std::vector<int> const &nodes, int const *offsets, std::size_t criteria,
                float const *costs, float const *next) {
    std::ostringstream text;
    text << "martins: the search can never end: every lap of the cycle ";
    // Prints in travel order: nodes {3, 5, 4, 3} come out as 3 -> 4 -> 5 -> 3.
    for (std::size_t i = nodes.size(); i-- > 0;)
        text << (i + 1 < nodes.size() ? " -> " : "") << nodes[i];
    std::size_t k = 0;
    // Stops at the first change that is negative or NaN, since NaN fails the comparison too. The
    // bound keeps k on the last criterion at the latest.
    while (k + 1 < criteria && next[k] - costs[k] >= 0)
        ++k;
    float change = next[k] - costs[k];
    // Criterion k uses offsets[k - 1] because the clock has no offset; offset 12 gives index 3,
    // "cost".
    std::string what = k == 0 ? std::string("the clock") : objective_names[offsets[k - 1] / 4];
    if (change < 0)
        text << " lowers " << what << " by " << -change;
    else
        text << " leaves " << what << " undefined (" << costs[k] << " before the lap, " << next[k]
             << " after)";
    throw std::invalid_argument(text.str());
}

// Bellman-Ford from every node at once over the edges that can repeat a lap, queue driven. A
// cycle among the predecessor links, looked for after every n improvements, is a negative cycle.
bool may_lap_for_ever(Graph_t const &g, int const *offsets, std::size_t objectives, bool *timed) {
    std::size_t n = boost::num_vertices(g);
    *timed = false;
    // Must finish before the objectives are examined, as it decides which edges take part. The
    // negated comparison also catches a run whose two times are equal.
    for (std::size_t u = 0; u < n && !*timed; ++u)
        for (auto [ei, ee] = boost::out_edges(u, g); ei != ee; ++ei) {
            Duration const &d = g[*ei].duration;
            if (d.const_duration < 0)
                for (Time const &run : d.timetable)
                    *timed |= !(run.get<0>() < run.get<1>());
        }
    // Objectives are examined separately: a cycle lowering just one of them is enough to answer
    // true.
    for (std::size_t k = 0; k < objectives; ++k) {
        // Starting every node at 0 acts like a source joined to all of them, so a cycle is found
        // wherever it lies.
        std::vector<long double> low(n, 0);
        std::vector<int> pred(n, -1), mark(n, 0);
        std::vector<char> queued(n, 1);
        std::deque<int> work;
        for (std::size_t v = 0; v < n; ++v)
            work.push_back(static_cast<int>(v));
        std::size_t improved = 0;
        int stamp = 0;
        while (!work.empty()) {
            int u = work.front();
            work.pop_front();
            queued[u] = 0;
            for (auto [ei, ee] = boost::out_edges(static_cast<std::size_t>(u), g); ei != ee; ++ei) {
                Edge const &e = g[*ei];
                float a = attribute(e, offsets[k]);
                // Timetabled edges take part only when timed is set, and a NaN attribute is
                // skipped because it cannot be ordered.
                if ((e.duration.const_duration < 0 && !*timed) || !(a < 0 || a >= 0))
                    continue;
                int v = static_cast<int>(boost::target(*ei, g));
                // A rounded sum can hide a lowering cycle (an edge's -1 lost beside a path's -3e38),
                // so the test answers only while it adds exactly; else laps are watched.
                long double const sum = low[u] + a, back = sum - low[u];
                // The left side is the rounding error of sum, zero when the addition was exact. An
                // infinite attribute makes it NaN, which also answers true. That answer only turns
                // watching on; it refuses nothing by itself.
                if ((low[u] - (sum - back)) + (a - back) != 0)
                    return true;
                // Strict, so a cycle summing to zero stops improving and the queue can drain.
                if (!(sum < low[v]))
                    continue;
                low[v] = sum;
                pred[v] = u;
                if (!queued[v]) {
                    queued[v] = 1;
                    work.push_back(v);
                }
                // One check costs time proportional to n, so running it every n improvements adds
                // only constant work to each.
                if (++improved % n != 0)
                    continue;
                for (std::size_t s = 0; s < n; ++s) {
                    ++stamp;
                    int x = static_cast<int>(s);
                    // Each walk has its own stamp. Meeting that stamp again closes a cycle;
                    // meeting an older one joins a chain already found to end.
                    while (x >= 0 && mark[x] == 0) {
                        mark[x] = stamp;
                        x = pred[x];
                    }
                    if (x >= 0 && mark[x] == stamp)
                        return true;
                }
                std::fill(mark.begin(), mark.end(), 0);
                stamp = 0;
            }
        }
    }
    // The queue drained for each objective, so no participating cycle lowers one.
    return false;
}

}  // namespace martins_detail

int objective_offset(Objective o) {
    int code = static_cast<int>(o);
    if (code < 0 || code > 5) {
        std::cerr << "Unknown objective..." << std::endl;
        throw std::invalid_argument("unknown objective " + std::to_string(code));
    }
    // Codes 0 to 5 give 0 to 20, the range check_offsets accepts.
    return code * static_cast<int>(sizeof(float));
}

namespace {

// All objectives are mapped before any search starts, so a bad one stops the call early.
std::vector<int> offsets_of(std::initializer_list<Objective> objectives) {
    std::vector<int> offsets;
    for (Objective o : objectives)
        offsets.push_back(objective_offset(o));
    return offsets;
}

}  // namespace

// With the clock as sole criterion, martins_core uses run_single and falls back to the label
// search if that throws Needs_reference.
std::vector<Path> martins(int start, int target, Graph &g, int start_time, int day) {
    return martins_core<1>(start, target, g, start_time, day, {}, Strict_dominance());
}

std::vector<Path> martins(int start, int target, Graph &g, int start_time) {
    return martins(start, target, g, start_time, 30000);
}

std::vector<Path> martins(int start, int target, Graph &g, int start_time, int day, Objective o1) {
    return martins_core<2>(start, target, g, start_time, day, offsets_of({o1}),
                           Strict_dominance());
}

std::vector<Path> martins(int start, int target, Graph &g, int start_time, int day, Objective o1,
                          Objective o2) {
    return martins_core<3>(start, target, g, start_time, day, offsets_of({o1, o2}),
                           Strict_dominance());
}

std::vector<Path> martins(int start, int target, Graph &g, int start_time, int day, Objective o1,
                          Objective o2, Objective o3) {
    return martins_core<4>(start, target, g, start_time, day, offsets_of({o1, o2, o3}),
                           Strict_dominance());
}

// l1 is the least extra time per unit saved at which a label is dropped. With l1 = 10, arriving 30
// later to save 2 costs 15 per unit and is covered; saving 5 costs 6 and survives.
std::vector<Path> relaxed_martins(int start, int target, Graph &g, int start_time, int day,
                                  Objective o1, float l1) {
    std::vector<int> offsets = offsets_of({o1});
    return martins_core<2>(start, target, g, start_time, day, offsets,
                           Relaxed_dominance<2>{{{l1}}});
}

// Limits pair with objectives by position, so l1 and l2 must keep the order of o1 and o2.
std::vector<Path> relaxed_martins(int start, int target, Graph &g, int start_time, int day,
                                  Objective o1, float l1, Objective o2, float l2) {
    std::vector<int> offsets = offsets_of({o1, o2});
    return martins_core<3>(start, target, g, start_time, day, offsets,
                           Relaxed_dominance<3>{{{l1, l2}}});
}

// One objective whose extra time per unit saved is below its limit is enough to keep a label,
// whatever the other two say.
std::vector<Path> relaxed_martins(int start, int target, Graph &g, int start_time, int day,
                                  Objective o1, float l1, Objective o2, float l2, Objective o3,
                                  float l3) {
    std::vector<int> offsets = offsets_of({o1, o2, o3});
    return martins_core<4>(start, target, g, start_time, day, offsets,
                           Relaxed_dominance<4>{{{l1, l2, l3}}});
}
