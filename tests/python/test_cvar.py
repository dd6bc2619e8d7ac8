"""The global-variable link object cvar and its one read-only variable invalid_node."""
import unittest

import _vialto as v

from helpers import TestCase, per_python, printed

READ_ONLY = 'Variable invalid_node is read-only.'
UNKNOWN = 'Unknown C global variable'


class CvarTest(TestCase):

    def test_invalid_node_reads_as_int(self):
        for _ in range(2):
            self.assertEqual(v.cvar.invalid_node, -1)
            self.assertIs(type(v.cvar.invalid_node), int)

    def test_invalid_node_is_read_only(self):
        self.assertFails(AttributeError, READ_ONLY, setattr, v.cvar, 'invalid_node', 5)
        self.assertFails(AttributeError, READ_ONLY, delattr, v.cvar, 'invalid_node')
        self.assertEqual(v.cvar.invalid_node, -1)

    def test_every_other_name_is_unknown(self):
        # Python 3 lets only AttributeError pass where it probes a special name (isinstance asks for
        # __class__, help() for many more); Python 2 swallowed any error there.
        for name, on_python3 in (('foo', NameError), ('__class__', AttributeError), ('__doc__', AttributeError),
                                 ('__dict__', AttributeError), ('Invalid_node', NameError),
                                 ('invalid_node ', NameError), ('__', NameError)):
            self.assertFails(per_python(NameError, on_python3), UNKNOWN, getattr, v.cvar, name)
        self.assertIs(isinstance(v.cvar, type), False)
        self.assertIs(hasattr(v.cvar, '__wrapped__'), False)
        self.assertFails(NameError, UNKNOWN, setattr, v.cvar, 'foo', 1)
        self.assertFails(NameError, UNKNOWN, delattr, v.cvar, 'foo')
        self.assertEqual(type(v.cvar).__name__, 'swigvarlink')
        self.assertEqual(type(v.cvar).__doc__, 'Swig var link object')

    def test_failed_writes_report_failure_to_c_callers(self):
        # Python 3.13's delattr counts any status but -1 as success, leaving the error pending.
        import _vialto_peer
        for args, error in (((v.cvar, 'invalid_node', 5), (AttributeError, READ_ONLY)),
                            ((v.cvar, 'invalid_node'), (AttributeError, READ_ONLY)),
                            ((v.cvar, 'foo', 1), (NameError, UNKNOWN)),
                            ((v.cvar, 'foo'), (NameError, UNKNOWN))):
            self.assertEqual(_vialto_peer.set_attribute(*args), (-1,) + error)
        self.assertEqual(v.cvar.invalid_node, -1)

    def test_text_forms(self):
        self.assertEqual(repr(v.cvar), '<Swig global variables>')
        self.assertEqual(str(v.cvar), '(invalid_node)')
        self.assertEqual(printed(v.cvar), per_python('Swig global variables (invalid_node)\n', '(invalid_node)'))

    def test_identity_semantics(self):
        self.assertIs(v.cvar, v.cvar)
        self.assertEqual(hash(v.cvar), hash(v.cvar))
        self.assertTrue(v.cvar == v.cvar)


class ConstantsTest(TestCase):

    def test_objective_and_mode_codes(self):
        expected = dict(dist=0, elevation=1, mode_change=2, cost=3, line_change=4, co2=5, Foot=0, Bike=1, Car=2,
                        PublicTransport=3)
        self.assertEqual(dict((name, getattr(v, name)) for name in expected), expected)


if __name__ == '__main__':
    unittest.main()
