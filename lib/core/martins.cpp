// Front ends of the multi-criteria searches: objectives to attribute offsets, instance selection.
#include "martins.h"

#include <iostream>
#include <stdexcept>
#include <string>

#include "martins_core.h"

namespace martins_detail {

void check_nodes(int start, int target, std::size_t nodes) {
    if (start < 0 || static_cast<std::size_t>(start) >= nodes)
        throw std::out_of_range("martins: start node index " + std::to_string(start) +
                                " is not a node of the graph (node count " +
                                std::to_string(nodes) + ")");
    if (target != -1 && (target < 0 || static_cast<std::size_t>(target) >= nodes))
        throw std::out_of_range("martins: target node index " + std::to_string(target) +
                                " is neither -1 nor a node of the graph (node count " +
                                std::to_string(nodes) + ")");
}

// Each offset must name one of the six float attributes, so that reading it stays defined.
void check_offsets(std::vector<int> const &offsets, std::size_t expected) {
    if (offsets.size() != expected)
        throw std::invalid_argument("martins: expected " + std::to_string(expected) +
                                    " attribute offsets, got " + std::to_string(offsets.size()));
    for (int o : offsets)
        if (o < 0 || o > 5 * static_cast<int>(sizeof(float)) || o % sizeof(float) != 0)
            throw std::invalid_argument("martins: no float attribute at offset " +
                                        std::to_string(o));
}

void write_progress(int start, int target, std::size_t nodes, std::size_t edges) {
    std::cout << "Running martins from " << start << " to " << target
              << ". Total nodes: " << nodes << ", total edges: " << edges << std::endl;
}

}  // namespace martins_detail

int objective_offset(Objective o) {
    int code = static_cast<int>(o);
    if (code < 0 || code > 5) {
        std::cerr << "Unknown objective..." << std::endl;
        throw std::invalid_argument("unknown objective " + std::to_string(code));
    }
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

std::vector<Path> relaxed_martins(int start, int target, Graph &g, int start_time, int day,
                                  Objective o1, float l1) {
    std::vector<int> offsets = offsets_of({o1});
    return martins_core<2>(start, target, g, start_time, day, offsets,
                           Relaxed_dominance<2>{{{l1}}});
}

std::vector<Path> relaxed_martins(int start, int target, Graph &g, int start_time, int day,
                                  Objective o1, float l1, Objective o2, float l2) {
    std::vector<int> offsets = offsets_of({o1, o2});
    return martins_core<3>(start, target, g, start_time, day, offsets,
                           Relaxed_dominance<3>{{{l1, l2}}});
}

std::vector<Path> relaxed_martins(int start, int target, Graph &g, int start_time, int day,
                                  Objective o1, float l1, Objective o2, float l2, Objective o3,
                                  float l3) {
    std::vector<int> offsets = offsets_of({o1, o2, o3});
    return martins_core<4>(start, target, g, start_time, day, offsets,
                           Relaxed_dominance<4>{{{l1, l2, l3}}});
}
