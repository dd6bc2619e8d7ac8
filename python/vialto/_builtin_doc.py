"""documented(): a copy of a built-in function of _vialto that carries a docstring."""
import ctypes
import struct

# The module's functions have no docstrings and a built-in's __doc__ cannot be assigned, while a Python
# wrapper would add a frame to every call. So a second built-in is made over the same C function from a
# method definition that carries the text; it behaves exactly like the first. The definition and the
# text are plain byte strings: every new ctypes type (a Structure, an array of a new size) leaks in the
# interpreter, which the leak checks of the tests would report.

_BUILTIN = type(len)
_WORD = ctypes.sizeof(ctypes.c_void_p)
_DEFINITION_AT = 2 * _WORD  # in a built-in, after the object header (reference count, type)
_new_function = ctypes.pythonapi.PyCFunction_NewEx
_new_function.restype = ctypes.py_object
_new_function.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.py_object]
# A definition and its text must outlive the functions made from them, which the interpreter may free
# at exit after this module's names are gone (Python 3 reads the definition as it frees a built-in):
# each takes a reference that is never given back, so neither is ever freed.
_keep_for_good = ctypes.pythonapi.Py_IncRef
_keep_for_good.restype = None
_keep_for_good.argtypes = [ctypes.py_object]


def _address(data):
    """The address of a byte string's characters (the string must be kept alive)."""
    return ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value


def documented(function, doc):
    """A built-in like `function` (same C function, name, flags and module) whose __doc__ is doc.

    Any other object, or a built-in whose layout is not the one expected, comes back unchanged."""
    if type(function) is not _BUILTIN:
        return function
    source = ctypes.c_void_p.from_address(id(function) + _DEFINITION_AT).value
    if not source or ctypes.c_char_p.from_address(source).value != function.__name__.encode('ascii'):
        return function
    name, meth = ctypes.c_void_p.from_address(source).value, ctypes.c_void_p.from_address(source + _WORD).value
    flags = ctypes.c_int.from_address(source + 2 * _WORD).value
    text = doc.encode('utf-8')
    definition = struct.pack('@PPiP', name, meth, flags, _address(text))  # name, C function, flags, doc
    _keep_for_good(definition)
    _keep_for_good(text)
    owner = function.__self__  # None (Python 2) or the module (Python 3); the new function holds it
    return _new_function(_address(definition), None if owner is None else id(owner), function.__module__)
