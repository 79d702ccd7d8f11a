# The Python module hsolve (python/hsolve_module.cpp), where a Python 3 with
# its headers and numpy, and pybind11, are found; it links libhsolve's
# static library, so that it needs nothing else at run time.
#
# The interpreter: -DPython3_EXECUTABLE=... when given, else the first of
# `python3` on the PATH and /usr/bin/python3 that imports numpy (a Python
# of one's own often lacks it while the system's has it).  Configuring
# says in one line which it is, or why the module is not built.
#
# cmake --install puts the module in PREFIX/lib/python3.X/site-packages,
# where that Python finds it for the prefix ~/.local (its user site); for
# another prefix, PYTHONPATH names that folder (README.md).
option(HSOLVE_PYTHON "Build the Python module hsolve where Python 3, numpy and pybind11 are found" ON)

set(hsolve_python_not_built "")
if(NOT HSOLVE_PYTHON)
  set(hsolve_python_not_built "-DHSOLVE_PYTHON=OFF")
elseif(NOT TARGET hsolve_static)
  set(hsolve_python_not_built "libhsolve is not built")
elseif(HSOLVE_SANITIZE OR HSOLVE_TSAN)
  set(hsolve_python_not_built "not with the sanitizers (the interpreter would have to load their runtime first)")
elseif(CMAKE_CXX_FLAGS MATCHES "-stdlib=libc\\+\\+")
  set(hsolve_python_not_built "not with libc++ (the interpreter and numpy use the system's C++ library)")
endif()

if(NOT hsolve_python_not_built AND NOT DEFINED Python3_EXECUTABLE)
  find_program(hsolve_path_python3 python3 NO_CACHE)
  foreach(candidate IN ITEMS "${hsolve_path_python3}" /usr/bin/python3)
    if(candidate AND EXISTS "${candidate}")
      execute_process(COMMAND "${candidate}" -c "import numpy"
                      RESULT_VARIABLE numpy_missing OUTPUT_QUIET ERROR_QUIET)
      if(NOT numpy_missing)
        set(Python3_EXECUTABLE "${candidate}" CACHE FILEPATH "The Python the module hsolve is built for")
        break()
      endif()
    endif()
  endforeach()
  if(NOT DEFINED Python3_EXECUTABLE)
    set(hsolve_python_not_built "no Python 3 with numpy found")
  endif()
endif()

if(NOT hsolve_python_not_built)
  find_package(Python3 COMPONENTS Interpreter Development.Module NumPy QUIET)
  if(NOT Python3_Development.Module_FOUND)
    set(hsolve_python_not_built "no headers for ${Python3_EXECUTABLE}")
  elseif(NOT Python3_NumPy_FOUND)
    set(hsolve_python_not_built "no numpy for ${Python3_EXECUTABLE}")
  else()
    find_package(pybind11 CONFIG QUIET)
    if(NOT pybind11_FOUND)
      set(hsolve_python_not_built "pybind11 not found")
    endif()
  endif()
endif()

if(hsolve_python_not_built)
  if(hsolve_python_not_built MATCHES "^no |not found")
    string(APPEND hsolve_python_not_built " (Debian: apt-get install python3-dev python3-numpy pybind11-dev)")
  endif()
  message(STATUS "Python module hsolve is not built: ${hsolve_python_not_built}")
  return()
endif()

pybind11_add_module(hsolve_python MODULE NO_EXTRAS python/hsolve_module.cpp)
set_target_properties(hsolve_python PROPERTIES OUTPUT_NAME hsolve
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/python)
target_link_libraries(hsolve_python PRIVATE hsolve_static Python3::NumPy)
set(HSOLVE_PYTHON_INSTALL_DIR
    lib/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/site-packages)
install(TARGETS hsolve_python LIBRARY DESTINATION ${HSOLVE_PYTHON_INSTALL_DIR})
message(STATUS "Python module hsolve: built for ${Python3_EXECUTABLE} (${Python3_VERSION})")
