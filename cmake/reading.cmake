# How the reader converts decimals and learns what a stream has buffered.
#
# Decimals: fast_float where it is installed (its CMake package, or its
# header alone), else the standard library's std::from_chars where it
# converts doubles, else strtod.  -DCMAKE_DISABLE_FIND_PACKAGE_FastFloat=ON
# leaves fast_float out.  Configuring says in one line which it is.
include(CheckCXXSourceCompiles)
include(CheckCXXSymbolExists)

set(hsolve_decimal_definition "")
set(hsolve_decimal_target "")
find_package(FastFloat CONFIG QUIET)
if(FastFloat_FOUND AND TARGET FastFloat::fast_float)
  set(hsolve_decimal_definition HSOLVE_DECIMAL_FAST_FLOAT=1)
  set(hsolve_decimal_target FastFloat::fast_float)
  set(hsolve_decimal_way "fast_float ${FastFloat_VERSION}")
elseif(NOT CMAKE_DISABLE_FIND_PACKAGE_FastFloat)
  find_path(HSOLVE_FAST_FLOAT_INCLUDE_DIR fast_float/fast_float.h)
  if(HSOLVE_FAST_FLOAT_INCLUDE_DIR)
    set(hsolve_decimal_definition HSOLVE_DECIMAL_FAST_FLOAT=1)
    set(hsolve_decimal_way "fast_float (${HSOLVE_FAST_FLOAT_INCLUDE_DIR})")
  endif()
endif()
if(NOT hsolve_decimal_definition)
  set(CMAKE_REQUIRED_FLAGS -std=c++20)
  check_cxx_source_compiles([[
    #include <charconv>
    int main() { double v; const char t[] = "1.5"; return std::from_chars(t, t + 3, v).ptr != t + 3; }
  ]] HSOLVE_HAVE_FROM_CHARS_DOUBLE)
  unset(CMAKE_REQUIRED_FLAGS)
  if(HSOLVE_HAVE_FROM_CHARS_DOUBLE)
    set(hsolve_decimal_definition HSOLVE_DECIMAL_FROM_CHARS=1)
    set(hsolve_decimal_way "std::from_chars (fast_float not found)")
  else()
    set(hsolve_decimal_way "strtod (neither fast_float nor a std::from_chars for double found)")
  endif()
endif()
message(STATUS "Decimals are converted by ${hsolve_decimal_way}")

# A C library that says itself how much a stream has buffered.
if(HSOLVE_STDIO_PEEK)
  check_cxx_symbol_exists(__freadahead stdio_ext.h HSOLVE_HAVE_FREADAHEAD)
endif()

function(hsolve_reading_setup target)
  target_compile_definitions(${target} PRIVATE ${hsolve_decimal_definition}
    HSOLVE_STDIO_PEEK=$<BOOL:${HSOLVE_STDIO_PEEK}>
    HSOLVE_HAVE_FREADAHEAD=$<BOOL:${HSOLVE_HAVE_FREADAHEAD}>)
  if(hsolve_decimal_target)
    target_link_libraries(${target} PRIVATE ${hsolve_decimal_target})
  elseif(HSOLVE_FAST_FLOAT_INCLUDE_DIR AND hsolve_decimal_definition MATCHES FAST_FLOAT)
    target_include_directories(${target} PRIVATE ${HSOLVE_FAST_FLOAT_INCLUDE_DIR})
  endif()
endfunction()
