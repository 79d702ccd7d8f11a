# The Python package hsolve (python/hsolve/, its compiled core
# python/core.cpp as hsolve._core), where a Python 3 with its headers and
# numpy, and pybind11, are found; the core links libhsolve's static
# library, so that it needs nothing else at run time.  The build leaves the
# package in build/python/hsolve (PYTHONPATH=build/python).  pyproject.toml
# builds the same package with pip, without CMake.
#
# The interpreter: -DPython3_EXECUTABLE=... when given, else the first of
# `python3` on the PATH and /usr/bin/python3 that imports numpy (a Python
# of one's own often lacks it while the system's has it).  Configuring
# says in one line which it is, or why the module is not built.
#
# cmake --install asks that Python where it looks for packages in PREFIX
# (python/install_dir.py): dist-packages under /usr/local on Debian, the
# user site for ~/.local; for a prefix it does not search,
# lib/python3.X/site-packages, which PYTHONPATH then names.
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

set(hsolve_package_files __init__.py __init__.pyi _least_squares.py py.typed)
set(hsolve_package_dir ${CMAKE_CURRENT_BINARY_DIR}/python/hsolve)
pybind11_add_module(hsolve_python MODULE NO_EXTRAS python/core.cpp)
set_target_properties(hsolve_python PROPERTIES OUTPUT_NAME _core
                      LIBRARY_OUTPUT_DIRECTORY ${hsolve_package_dir})
target_link_libraries(hsolve_python PRIVATE hsolve_static Python3::NumPy)
# The package's Python files beside the core, copied again whenever they change.
set(hsolve_package_copies "")
foreach(file IN LISTS hsolve_package_files)
  add_custom_command(OUTPUT ${hsolve_package_dir}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/python/hsolve/${file} ${hsolve_package_dir}/${file}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/python/hsolve/${file})
  list(APPEND hsolve_package_copies ${hsolve_package_dir}/${file})
endforeach()
add_custom_target(hsolve_python_files ALL DEPENDS ${hsolve_package_copies})
add_dependencies(hsolve_python hsolve_python_files)

install(CODE "
  execute_process(COMMAND \"${Python3_EXECUTABLE}\" \"${CMAKE_CURRENT_SOURCE_DIR}/python/install_dir.py\"
                          \"\${CMAKE_INSTALL_PREFIX}\"
                  OUTPUT_VARIABLE hsolve_python_dir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR \"${Python3_EXECUTABLE} could not say where packages go\")
  endif()
  file(INSTALL \"$<TARGET_FILE:hsolve_python>\"
       DESTINATION \"\$ENV{DESTDIR}\${hsolve_python_dir}/hsolve\")
  foreach(file ${hsolve_package_files})
    file(INSTALL \"${hsolve_package_dir}/\${file}\" DESTINATION \"\$ENV{DESTDIR}\${hsolve_python_dir}/hsolve\")
  endforeach()")
message(STATUS "Python module hsolve: built for ${Python3_EXECUTABLE} (${Python3_VERSION})")
