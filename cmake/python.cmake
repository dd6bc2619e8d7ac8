# The two interpreters the extension modules are built for, and vialto_python_module() that builds one per interpreter.

# The interpreters to build for: both for the build tree and its tests, one for an installed package.
set(VIALTO_PYTHONS "python2;python3" CACHE STRING "Interpreters the modules are built for (python2, python3)")

# Python 2.7: the interpreter given, else pyenv's 2.7.18, else python2.7 on PATH. find_program stops at
# any value already in its result variable, an empty cache entry included, so it searches a variable of its own.
if(NOT VIALTO_PYTHON AND "python2" IN_LIST VIALTO_PYTHONS)
  find_program(VIALTO_PYTHON27_FOUND NAMES python2.7
    HINTS "$ENV{PYENV_ROOT}/versions/2.7.18/bin" "$ENV{HOME}/.pyenv/versions/2.7.18/bin" "/root/.pyenv/versions/2.7.18/bin")
  if(VIALTO_PYTHON27_FOUND)
    set(VIALTO_PYTHON "${VIALTO_PYTHON27_FOUND}" CACHE FILEPATH "Python 2.7 interpreter the modules are built for" FORCE)
  endif()
endif()
if(NOT VIALTO_PYTHON AND "python2" IN_LIST VIALTO_PYTHONS)
  message(FATAL_ERROR "Python 2.7 not found: pass -DVIALTO_PYTHON=/path/to/python2.7 (scripts/setup finds it)")
endif()
# Python 3: Debian's, whose packages (numpy, dask) the users' scripts import; the pyenv shim sees none.
if(NOT VIALTO_PYTHON3)
  set(VIALTO_PYTHON3 /usr/bin/python3 CACHE FILEPATH "Python 3 interpreter the modules are built for" FORCE)
endif()

# Reads an interpreter's header folder and extension-module suffix into VIALTO_<key>_INCLUDE and _SUFFIX.
function(vialto_interpreter key exe major)
  execute_process(COMMAND "${exe}" -c "import sys, sysconfig
if sys.version_info[0] == ${major}:
    sys.stdout.write(sysconfig.get_paths()['include'] + ';' + (sysconfig.get_config_var('EXT_SUFFIX') or '.so'))"
    OUTPUT_VARIABLE info RESULT_VARIABLE rc ERROR_QUIET)
  list(LENGTH info n)
  if(NOT rc EQUAL 0 OR NOT n EQUAL 2)
    message(FATAL_ERROR "${exe} is not a Python ${major} (pass -DVIALTO_PYTHON${major}=/path; scripts/setup finds it)")
  endif()
  list(GET info 0 include)
  list(GET info 1 suffix)
  if(NOT EXISTS "${include}/Python.h")
    message(FATAL_ERROR "${exe} has no development headers (${include}/Python.h missing)")
  endif()
  set(VIALTO_${key}_EXE "${exe}" PARENT_SCOPE)
  set(VIALTO_${key}_INCLUDE "${include}" PARENT_SCOPE)
  set(VIALTO_${key}_SUFFIX "${suffix}" PARENT_SCOPE)
endfunction()

if("python2" IN_LIST VIALTO_PYTHONS)
  vialto_interpreter(python2 "${VIALTO_PYTHON}" 2)
  # Python 2 takes only the plain suffix; Python 3 tries its tagged one first, so both share one folder.
  set(VIALTO_python2_SUFFIX .so)
endif()
if("python3" IN_LIST VIALTO_PYTHONS)
  vialto_interpreter(python3 "${VIALTO_PYTHON3}" 3)
endif()
# What an installed package holds, per interpreter: every module not marked TEST_ONLY.
foreach(py IN LISTS VIALTO_PYTHONS)
  add_custom_target(python_modules_${py})
endforeach()

# vialto_python_module(<name> SOURCES <files> [LIBRARIES <libs>] [OUTPUT_DIRECTORY <dir>] [TEST_ONLY]) makes <name>_python2 and <name>_python3.
function(vialto_python_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "TEST_ONLY" "OUTPUT_DIRECTORY" "SOURCES;LIBRARIES")
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/python)
  endif()
  foreach(py IN LISTS VIALTO_PYTHONS)
    add_library(${name}_${py} MODULE ${arg_SOURCES})
    if(NOT arg_TEST_ONLY)
      add_dependencies(python_modules_${py} ${name}_${py})
    endif()
    target_link_libraries(${name}_${py} PRIVATE vialto_runtime_${py} ${arg_LIBRARIES})
    # Only the entry point is exported: two modules of the runtime never bind to each other's globals.
    set_target_properties(${name}_${py} PROPERTIES OUTPUT_NAME ${name} PREFIX "" SUFFIX "${VIALTO_${py}_SUFFIX}"
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
      LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
  endforeach()
endfunction()
