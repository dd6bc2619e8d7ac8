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
_kept = []  # the definitions live as long as the functions made from them: to the end of the process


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
    _kept.append((definition, text))
    owner = function.__self__  # None (Python 2) or the module (Python 3); the new function holds it
    return _new_function(_address(definition), None if owner is None else id(owner), function.__module__)
