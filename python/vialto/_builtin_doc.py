"""documented(): a copy of a built-in function of _vialto that carries a docstring."""
import ctypes

# The module's functions have no docstrings and a built-in's __doc__ cannot be assigned, while a Python
# wrapper would add a frame to every call. So a second built-in is made over the same C function from a
# method definition that carries the text; it behaves exactly like the first.


class _MethodDef(ctypes.Structure):
    _fields_ = [('ml_name', ctypes.c_char_p), ('ml_meth', ctypes.c_void_p), ('ml_flags', ctypes.c_int),
                ('ml_doc', ctypes.c_char_p)]


_BUILTIN = type(len)
_DEFINITION_AT = 2 * ctypes.sizeof(ctypes.c_void_p)  # after the object header: refcount, type
_new_function = ctypes.pythonapi.PyCFunction_NewEx
_new_function.restype = ctypes.py_object
_new_function.argtypes = [ctypes.POINTER(_MethodDef), ctypes.c_void_p, ctypes.py_object]
_kept = []  # the definitions live as long as the functions made from them: to the end of the process


def documented(function, doc):
    """A built-in like `function` (same C function, name, flags and module) whose __doc__ is doc.

    Any other object, or a built-in whose layout is not the one expected, comes back unchanged."""
    if type(function) is not _BUILTIN:
        return function
    source = ctypes.c_void_p.from_address(id(function) + _DEFINITION_AT).value
    if not source:
        return function
    original = ctypes.cast(source, ctypes.POINTER(_MethodDef)).contents
    if original.ml_name != function.__name__.encode('ascii'):
        return function
    text = doc.encode('utf-8')
    definition = _MethodDef(original.ml_name, original.ml_meth, original.ml_flags, text)
    owner = function.__self__  # None (Python 2) or the module (Python 3); the new function holds it
    made = _new_function(ctypes.byref(definition), None if owner is None else id(owner), function.__module__)
    _kept.append(definition)
    return made
