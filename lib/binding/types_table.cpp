// The module's 26 type descriptors with their cast lists, in ascending order of mangled name.
#include "module.h"

using rt::CastEntry;
using rt::TypeInfo;

namespace {

// Holds the static type registry that the module entry point hands to the runtime: descriptors,
// the casts each one accepts, and the module record tying them together. A row's position is its
// TypeNo, because the rest of the code indexes these arrays with constants such as T_PATH (row 6,
// counting from 0) and T_PATHS_VALUE (row 21). Inserting or moving a row therefore means changing
// the enum in step. The cast lists are filled in by vialto_module_info, so the record is
// incomplete until that has run.
TypeInfo types[TYPE_COUNT] = {
    {"_p_Duration", "Duration *", nullptr, nullptr, 0},
    {"_p_Edge", "Edge *", nullptr, nullptr, 0},
    {"_p_Graph", "Graph *", nullptr, nullptr, 0},
    {"_p_Mode", "enum Mode *|Mode *", nullptr, nullptr, 0},
    {"_p_No_traffic", "No_traffic *", nullptr, nullptr, 0},
    {"_p_Node", "Node *", nullptr, nullptr, 0},
    {"_p_Path", "Path *", nullptr, nullptr, 0},
    {"_p_allocator_type", "allocator_type *", nullptr, nullptr, 0},
    {"_p_boost__adjacency_listT_boost__listS_boost__vecS_boost__directedS_Node_Edge_t",
     "Graph_t *|boost::adjacency_list< boost::listS,boost::vecS,boost::directedS,Node,Edge > *", nullptr, nullptr,
     0},
    {"_p_boost__graph_traitsT_Graph_t_t__edge_descriptor",
     "boost::graph_traits< Graph_t >::edge_descriptor *|edge_t *", nullptr, nullptr, 0},
    {"_p_boost__tupleT_float_float_std__bitsetT_128_t_t", "boost::tuple< float,float,std::bitset< 128 > > *|Time *",
     nullptr, nullptr, 0},
    {"_p_char", "char *", nullptr, nullptr, 0},
    {"_p_difference_type", "difference_type *", nullptr, nullptr, 0},
    {"_p_p_PyObject", "PyObject **", nullptr, nullptr, 0},
    {"_p_size_type", "size_type *", nullptr, nullptr, 0},
    {"_p_std__bitsetT_128_t", "std::bitset< 128 > *|Services *", nullptr, nullptr, 0},
    {"_p_std__invalid_argument", "std::invalid_argument *", nullptr, nullptr, 0},
    {"_p_std__listT_int_std__allocatorT_int_t_t", "std::list< int,std::allocator< int > > *|std::list< int > *",
     nullptr, nullptr, 0},
    {"_p_std__listT_int_std__allocatorT_int_t_t__allocator_type",
     "std::list< int >::allocator_type *|std::allocator< int > *", nullptr, nullptr, 0},
    {"_p_std__vectorT_Path_std__allocatorT_Path_t_t", "std::vector< Path,std::allocator< Path > > *|std::vector< Path > *",
     nullptr, nullptr, 0},
    {"_p_std__vectorT_Path_std__allocatorT_Path_t_t__allocator_type",
     "std::vector< Path >::allocator_type *|std::allocator< Path > *", nullptr, nullptr, 0},
    {"_p_std__vectorT_Path_std__allocatorT_Path_t_t__value_type", "std::vector< Path >::value_type *|Path *", nullptr,
     nullptr, 0},
    {"_p_std__vectorT_float_std__allocatorT_float_t_t",
     "std::vector< float > *|std::vector< float,std::allocator< float > > *", nullptr, nullptr, 0},
    {"_p_std__vectorT_float_std__allocatorT_float_t_t__allocator_type",
     "std::vector< float >::allocator_type *|std::allocator< float > *", nullptr, nullptr, 0},
    {"_p_swig__SwigPyIterator", "swig::SwigPyIterator *", nullptr, nullptr, 0},
    {"_p_value_type", "value_type *", nullptr, nullptr, 0},
};

// Each type accepts itself; Path and the Paths element type also accept each other.
CastEntry self_casts[TYPE_COUNT];
// std::vector<Path>::value_type is Path itself, so the two descriptors name one C++ type and
// neither entry carries a conversion function.
CastEntry path_accepts_value = {&types[T_PATHS_VALUE], nullptr, nullptr, nullptr};
CastEntry value_accepts_path = {&types[T_PATH], nullptr, nullptr, nullptr};
// Three slots per type: the type itself, at most one further accepted type, and a closing null. A
// second extra cast for one type needs a wider row.
CastEntry *cast_lists[TYPE_COUNT][3];

TypeInfo *type_pointers[TYPE_COUNT];

rt::ModuleInfo info = {type_pointers, TYPE_COUNT, nullptr, nullptr, nullptr};
CastEntry **initial[TYPE_COUNT];

}  // namespace

// Returns a pointer to static storage, which the caller must not free. A repeated call would reset
// every cast entry and list; the module entry point avoids that by keeping the result in a
// function-local static.
rt::ModuleInfo *vialto_module_info() {
    for (int i = 0; i < TYPE_COUNT; ++i) {
        self_casts[i] = CastEntry{&types[i], nullptr, nullptr, nullptr};
        cast_lists[i][0] = &self_casts[i];
        cast_lists[i][1] = nullptr;
        cast_lists[i][2] = nullptr;
        type_pointers[i] = &types[i];
        initial[i] = cast_lists[i];
    }
    // Must follow the loop, which clears slot 1 of each row. Slot 2 stays null and still ends the
    // list.
    cast_lists[T_PATH][1] = &path_accepts_value;
    cast_lists[T_PATHS_VALUE][1] = &value_accepts_path;
    info.cast_initial = initial;
    return &info;
}
