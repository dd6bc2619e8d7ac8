// Arrival profiles: the departures at which a timetabled run can first be boarded, searched latest first.
#include "arrival_profile.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <stdexcept>
#include <string>

#include "earliest_arrivals.h"

namespace {

// The shortest time over constant edges alone from the source to every node (+infinity where none
// leads), added up in double: whole numbers, so exactly.
std::vector<double> constant_times(Graph_t const &g, int source) {
    std::vector<double> time(boost::num_vertices(g), std::numeric_limits<double>::infinity());
    typedef std::pair<double, std::size_t> Entry;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    time[static_cast<std::size_t>(source)] = 0;
    queue.push({0, static_cast<std::size_t>(source)});
    while (!queue.empty()) {
        auto [t, u] = queue.top();
        queue.pop();
        // A node is pushed again each time its time falls, so an entry above the stored time is
        // out of date and the node was already expanded from a smaller one.
        if (t > time[u])
            continue;
        for (auto [ei, ee] = boost::out_edges(u, g); ei != ee; ++ei) {
            int c = g[*ei].duration.const_duration;
            std::size_t v = boost::target(*ei, g);
            // A negative constant marks a timetabled edge, which this pass must not ride; a
            // constant of 0 still counts.
            if (c >= 0 && t + c < time[v]) {
                time[v] = t + c;
                queue.push({t + c, v});
            }
        }
    }
    return time;
}

}  // namespace

std::vector<std::pair<float, float>> arrival_profile(Graph const &graph, Profile_query const &q) {
    Graph_t const &g = graph.g;
    std::size_t n = boost::num_vertices(g);
    check_window(q.start, q.end);
    Arrival_query first;  // the source and the day, as every search checks them
    first.sources = {q.source};
    first.time = q.start;
    first.day = q.day;
    check_query(first, graph);
    check_node(graph, q.target, "target");
    std::pair<int, int> edge;
    // The backward sweep below relies on this: only if leaving earlier never means arriving later
    // can one running best stand for all later departures.
    if (!first_in_first_out(graph, q.day, &edge))
        throw std::invalid_argument("an arrival profile needs timetables whose runs on day " + std::to_string(q.day) +
                                    " neither overtake one another nor arrive before they leave; those of edge " +
                                    std::to_string(edge.first) + " -> " + std::to_string(edge.second) + " do");

    std::vector<double> offset = constant_times(g, q.source);
    std::vector<float> departures;
    for (std::size_t v = 0; v < n; ++v) {
        // A node that constant edges cannot reach is entered only after riding some run, so none
        // of its runs can be the first boarded.
        if (std::isinf(offset[v]))
            continue;
        for (auto [ei, ee] = boost::out_edges(v, g); ei != ee; ++ei) {
            Duration const &d = g[*ei].duration;
            if (d.const_duration >= 0)
                continue;
            // A run leaving at 30600 from a node 300 away by constant edges gives the departure
            // 30300.
            for (Time const &run : d.timetable) {
                // Exact while clocks and offsets stay below 2^24 in size: they share their last bit.
                float t = static_cast<float>(static_cast<double>(run.get<0>()) - offset[v]);
                if (run.get<2>().test(static_cast<std::size_t>(q.day)) && t >= q.start && t < q.end)
                    departures.push_back(t);
            }
        }
    }
    std::sort(departures.begin(), departures.end(), std::greater<float>());
    // Runs of different edges can give the same departure, and one search answers for all of them.
    departures.erase(std::unique(departures.begin(), departures.end()), departures.end());

    std::vector<std::pair<float, float>> profile;
    Descending_departures_search search;
    search.start(n);
    float best = std::numeric_limits<float>::infinity();
    for (float t : departures) {
        search.run(graph, q.source, t, q.day);
        float arrival = search.arrival()[static_cast<std::size_t>(q.target)];
        // With a constant-edge time of 2000 to the target, leaving at 30300 and arriving at 32000
        // is kept (below 32300); 30000 arriving at 32000 is dropped, as the later departure does
        // as well; 29900 arriving at 31500 is kept (below 31900). Where constant edges do not
        // reach the target, the offset is infinite and the second test rules out no finite
        // arrival.
        if (arrival < best && arrival < t + offset[static_cast<std::size_t>(q.target)]) {
            profile.push_back({t, arrival});
            best = arrival;
        }
    }
    // Pairs were gathered latest first; reversed, both departures and arrivals rise strictly.
    std::reverse(profile.begin(), profile.end());
    return profile;
}
