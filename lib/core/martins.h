// Public front ends of the multi-criteria searches: objectives select Edge attributes.
#pragma once

#include <vector>

#include "graph.h"
#include "path.h"

// Byte offset of the objective's float in Edge. An unknown code writes "Unknown objective..."
// to standard error and throws std::invalid_argument.
int objective_offset(Objective o);

// start must be a node index and target -1 or a node index (std::out_of_range otherwise).
std::vector<Path> martins(int start, int target, Graph &g, int start_time, int day);
std::vector<Path> martins(int start, int target, Graph &g, int start_time);
std::vector<Path> martins(int start, int target, Graph &g, int start_time, int day, Objective o1);
std::vector<Path> martins(int start, int target, Graph &g, int start_time, int day, Objective o1,
                          Objective o2);
std::vector<Path> martins(int start, int target, Graph &g, int start_time, int day, Objective o1,
                          Objective o2, Objective o3);

std::vector<Path> relaxed_martins(int start, int target, Graph &g, int start_time, int day,
                                  Objective o1, float l1);
std::vector<Path> relaxed_martins(int start, int target, Graph &g, int start_time, int day,
                                  Objective o1, float l1, Objective o2, float l2);
std::vector<Path> relaxed_martins(int start, int target, Graph &g, int start_time, int day,
                                  Objective o1, float l1, Objective o2, float l2, Objective o3,
                                  float l3);
