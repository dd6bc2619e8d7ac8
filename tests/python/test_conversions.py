"""Argument conversions of every kind: accepted values, refused values, exception types and messages."""
import unittest

import _vialto as v

from helpers import LONG, TestCase, arg_message, null_message, per_python

# Python 3's one int type refuses a value out of range with OverflowError, where Python 2 refuses it
# (as a long, or beyond 32 bits) with TypeError.
RANGE_ERROR = per_python(TypeError, OverflowError)


class Opaque(object):
    pass


class ConversionTest(TestCase):

    def setUp(self):
        self.graph = v.new_Graph(3)
        self.edge = v.new_Edge()
        self.duration = v.new_Duration(5.0)

    def tearDown(self):
        for obj, delete in ((self.graph, v.delete_Graph), (self.edge, v.delete_Edge),
                            (self.duration, v.delete_Duration)):
            delete(obj)

    def test_integer_argument(self):
        # Duration___call__ argument 3 is an 'int' day; the constant duration ignores its value.
        call = lambda day: v.Duration___call__(self.duration, 1.0, day)
        for day in (0, True, False, 2 ** 31 - 1, -2 ** 31, LONG(5), -(2 ** 31)):
            self.assertEqual(call(day), 6.0, day)
        message = arg_message('Duration___call__', 3, 'int')
        for day in (2 ** 31, -2 ** 31 - 1, LONG(2) ** 31, 2 ** 40, 10 ** 30):
            self.assertFails(RANGE_ERROR, message, call, day)
        for day in (1.0, '1', u'1', b'1', None, [], self.edge):
            self.assertFails(TypeError, message, call, day)

    def test_real_argument(self):
        e = self.edge
        accepted = ((2.5, 2.5), (True, 1.0), (7, 7.0), (LONG(7), 7.0), (3.4028234663852886e38, 3.4028234663852886e38),
                    (0.1, float.fromhex('0x1.99999ap-4')))
        for value, stored in accepted:
            v.Edge_distance_set(e, value)
            self.assertEqual(v.Edge_distance_get(e), stored, value)
        v.Edge_distance_set(e, float('nan'))
        self.assertNotEqual(v.Edge_distance_get(e), v.Edge_distance_get(e))

        class MyFloat(float):
            pass
        v.Edge_distance_set(e, MyFloat(4.0))
        self.assertEqual(v.Edge_distance_get(e), 4.0)

        message = arg_message('Edge_distance_set', 2, 'float')
        v.Edge_distance_set(e, 1.5)
        for value in (1e39, -1e39, float('inf'), 3.5e38, 10 ** 39):
            self.assertFails(OverflowError, message, v.Edge_distance_set, e, value)
        self.assertFails(RANGE_ERROR, message, v.Edge_distance_set, e, 10 ** 400)  # too large for a double
        for value in ('1.0', u'1', None, 1j, self.edge):
            self.assertFails(TypeError, message, v.Edge_distance_set, e, value)
        self.assertEqual(v.Edge_distance_get(e), 1.5)  # refused values change nothing

    def test_unsigned_size_argument(self):
        import _vialto_peer
        for value, result in ((0, 0), (True, 1), (LONG(5), 5), (2 ** 31, LONG(2) ** 31), (2 ** 31 - 1, 2 ** 31 - 1),
                              (LONG(2) ** 32 - 1, LONG(2) ** 32 - 1)):
            self.assertEqual(_vialto_peer.size(value), result)
            self.assertIs(type(_vialto_peer.size(value)), type(result))
        message = arg_message('size', 1, 'size_t')
        self.assertFails(OverflowError, message, _vialto_peer.size, -1)
        for value in (-LONG(1), 2 ** 32, LONG(2) ** 32):
            self.assertFails(RANGE_ERROR, message, _vialto_peer.size, value)
        for value in (1.0, '1', None):
            self.assertFails(TypeError, message, _vialto_peer.size, value)

    def test_text_argument(self):
        d = v.new_Duration()
        try:
            v.Duration_append(d, 1.0, 2.0, '1\x001')  # the NUL arrives, so the day set is refused
        except ValueError:
            pass
        else:
            self.fail('a string with an embedded NUL must reach the core whole')
        v.Duration_append(d, 1.0, 2.0, '01')
        self.assertEqual(v.Duration___call__(d, 0.0, 0), 2.0)
        # A "_p_char" wrapper is read up to its NUL: the bytes after it would make the day set invalid.
        import ctypes
        import _vialto_peer
        text = ctypes.create_string_buffer(b'01\x00x')
        v.Duration_append(d, 3.0, 4.0, _vialto_peer.wrap(ctypes.addressof(text), '_p_char', 2))
        self.assertEqual(v.Duration___call__(d, 2.5, 0), 4.0)
        type_text = 'std::string const &'
        # Python 3 passes str on as UTF-8 and bytes as they are; Python 2 takes its byte str only.
        texts = (  # value, accepted on Python 2, accepted on Python 3
            (b'01', True, True),
            (u'01', False, True),
            (u'\udc80', False, False),  # no UTF-8 form
            (bytearray(b'01'), False, False),
            (1, False, False))
        for value, py2, py3 in texts:
            if per_python(py2, py3):
                v.Duration_append(d, 5.0, 6.0, value)
            else:
                self.assertFails(TypeError, arg_message('Duration_append', 4, type_text), v.Duration_append, d, 1.0,
                                 2.0, value)
        for nul in per_python((b'1\x001',), (b'1\x001', u'1\x001')):  # the NUL arrives
            self.assertRaises(ValueError, v.Duration_append, d, 1.0, 2.0, nul)
        self.assertFails(ValueError, null_message('Duration_append', 4, type_text), v.Duration_append, d, 1.0,
                         2.0, None)
        v.delete_Duration(d)

    def test_pointer_and_reference_arguments(self):
        g, e = self.graph, self.edge
        # Wrong wrapped types and plain objects are TypeError; None for a reference is ValueError.
        for wrong in (self.duration, Opaque(), 1, 'x', v.Graph_g_get(g)):
            self.assertFails(TypeError, arg_message('Graph_add_edge', 4, 'Edge const &'), v.Graph_add_edge, g, 0,
                             1, wrong)
            self.assertFails(TypeError, arg_message('Graph_add_edge', 1, 'Graph *'), v.Graph_add_edge, wrong, 0,
                             1, e)
        self.assertFails(ValueError, null_message('Graph_add_edge', 4, 'Edge const &'), v.Graph_add_edge, g, 0, 1,
                         None)

    def test_conversion_order_stops_at_first_failure(self):
        self.assertFails(TypeError, arg_message('Graph_add_edge', 2, 'int'), v.Graph_add_edge, self.graph, 'a',
                         'b', None)
        self.assertFails(TypeError, arg_message('Graph_dijkstra', 2, 'int'), v.Graph_dijkstra, self.graph, 'x', 1)

    def test_wrong_count_is_the_parser_error(self):
        with self.assertRaises(TypeError) as caught:
            v.Graph_dijkstra(self.graph, 1)
        self.assertIn('Graph_dijkstra', str(caught.exception))
        self.assertIn('3', str(caught.exception))
        with self.assertRaises(TypeError) as caught:
            v.Edge_swigregister()
        self.assertIn('swigregister', str(caught.exception))


if __name__ == '__main__':
    unittest.main()
