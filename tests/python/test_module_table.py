"""The module's function table: its 170 functions, in their fixed order, and nothing else."""
import ctypes
import unittest

import _vialto

EXPECTED = [
    'SWIG_PyInstanceMethod_New', 'SwigPyIterator_value', 'SwigPyIterator_next',
    'SwigPyIterator___next__', 'SwigPyIterator_previous', 'SwigPyIterator_incr',
    'SwigPyIterator_decr', 'SwigPyIterator_advance', 'SwigPyIterator_copy', 'SwigPyIterator_equal',
    'SwigPyIterator_distance', 'SwigPyIterator___eq__', 'SwigPyIterator___ne__',
    'SwigPyIterator___iadd__', 'SwigPyIterator___isub__', 'SwigPyIterator___add__',
    'SwigPyIterator___sub__', 'delete_SwigPyIterator', 'SwigPyIterator_swigregister', 'new_Paths',
    'Paths_iterator', 'Paths___nonzero__', 'Paths___bool__', 'Paths___len__', 'Paths_size',
    'Paths_empty', 'Paths_pop', 'Paths___getslice__', 'Paths___setslice__', 'Paths___delslice__',
    'Paths___getitem__', 'Paths___setitem__', 'Paths___delitem__', 'Paths_append',
    'Paths_push_back', 'Paths_clear', 'Paths_swap', 'Paths_get_allocator', 'Paths_begin',
    'Paths_end', 'Paths_rbegin', 'Paths_rend', 'Paths_pop_back', 'Paths_erase', 'Paths_front',
    'Paths_back', 'Paths_assign', 'Paths_resize', 'Paths_insert', 'Paths_reserve',
    'Paths_capacity', 'delete_Paths', 'Paths_swigregister', 'new_Costs', 'Costs_iterator',
    'Costs___nonzero__', 'Costs___bool__', 'Costs___len__', 'Costs_size', 'Costs_empty',
    'Costs_pop', 'Costs___getslice__', 'Costs___setslice__', 'Costs___delslice__',
    'Costs___getitem__', 'Costs___setitem__', 'Costs___delitem__', 'Costs_append',
    'Costs_push_back', 'Costs_clear', 'Costs_swap', 'Costs_get_allocator', 'Costs_begin',
    'Costs_end', 'Costs_rbegin', 'Costs_rend', 'Costs_pop_back', 'Costs_erase', 'Costs_front',
    'Costs_back', 'Costs_assign', 'Costs_resize', 'Costs_insert', 'Costs_reserve',
    'Costs_capacity', 'delete_Costs', 'Costs_swigregister', 'new_Nodes', 'Nodes_iterator',
    'Nodes___nonzero__', 'Nodes___bool__', 'Nodes___len__', 'Nodes_size', 'Nodes_empty',
    'Nodes_pop', 'Nodes___getslice__', 'Nodes___setslice__', 'Nodes___delslice__',
    'Nodes___getitem__', 'Nodes___setitem__', 'Nodes___delitem__', 'Nodes_append',
    'Nodes_push_back', 'Nodes_clear', 'Nodes_swap', 'Nodes_get_allocator', 'Nodes_begin',
    'Nodes_end', 'Nodes_rbegin', 'Nodes_rend', 'Nodes_pop_back', 'Nodes_erase', 'Nodes_front',
    'Nodes_back', 'Nodes_assign', 'Nodes_resize', 'Nodes_insert', 'Nodes_pop_front',
    'Nodes_push_front', 'Nodes_reverse', 'delete_Nodes', 'Nodes_swigregister', 'Path_cost_set',
    'Path_cost_get', 'Path_nodes_set', 'Path_nodes_get', 'Path_size', 'new_Path', 'delete_Path',
    'Path_swigregister', 'martins', 'relaxed_martins', 'new_No_traffic', 'delete_No_traffic',
    'No_traffic_swigregister', 'new_Duration', 'Duration_append', 'Duration___call__',
    'delete_Duration', 'Duration_swigregister', 'new_Node', 'delete_Node', 'Node_swigregister',
    'new_Edge', 'Edge_distance_set', 'Edge_distance_get', 'Edge_elevation_set',
    'Edge_elevation_get', 'Edge_mode_change_set', 'Edge_mode_change_get', 'Edge_cost_set',
    'Edge_cost_get', 'Edge_line_change_set', 'Edge_line_change_get', 'Edge_co2_set',
    'Edge_co2_get', 'Edge_duration_set', 'Edge_duration_get', 'delete_Edge', 'Edge_swigregister',
    'Graph_g_set', 'Graph_g_get', 'new_Graph', 'Graph_add_edge', 'Graph_public_transport_edge',
    'Graph_dijkstra', 'Graph_save', 'Graph_load', 'delete_Graph', 'Graph_swigregister',
]


def table_position(function):
    # A built-in function points at its entry of the method table the module was created from;
    # the table is one array, so entry addresses give the order.
    return ctypes.c_void_p.from_address(id(function) + 2 * ctypes.sizeof(ctypes.c_void_p)).value


class FunctionTable(unittest.TestCase):
    def test_all_functions_in_order(self):
        functions = [(name, f) for name, f in vars(_vialto).items()
                     if type(f).__name__ == 'builtin_function_or_method']
        self.assertEqual(sorted(name for name, _ in functions), sorted(EXPECTED))
        in_order = [name for name, f in sorted(functions, key=lambda item: table_position(item[1]))]
        self.assertEqual(in_order, EXPECTED)

    def test_no_doc_strings_and_tuple_arguments(self):
        for name in EXPECTED:
            self.assertIsNone(getattr(_vialto, name).__doc__, name)
        with self.assertRaises(SystemError):
            _vialto.SWIG_PyInstanceMethod_New(len)
        with self.assertRaises(TypeError) as caught:
            _vialto.SWIG_PyInstanceMethod_New(len, len)
        self.assertIn('SWIG_PyInstanceMethod_New', str(caught.exception))


if __name__ == '__main__':
    unittest.main()
