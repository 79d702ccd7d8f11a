# libhsolve: the solver of the programs behind the C header library/hsolve.h,
# as a shared library (libhsolve.so.1, with its version) and a static one
# (libhsolve.a), both from one set of position-independent objects: the
# call (library/hsolve.cpp) and the sweep's sources, compiled again here so
# that the programs keep their own objects.  Only the hsolve_* calls are
# exported.
#
# cmake --install puts the headers (hsolve.h, and hsolve.hpp for C++20) in
# PREFIX/include, both libraries in PREFIX/lib, the CMake package
# (find_package(hsolve): the targets hsolve::hsolve, shared, and
# hsolve::hsolve_static) in PREFIX/lib/cmake/hsolve, and hsolve.pc (the
# shared library) and hsolve-static.pc (the static one, with what it needs)
# in PREFIX/lib/pkgconfig.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# A fuzzing build makes the fuzz targets alone.
if(HSOLVE_FUZZ)
  message(STATUS "libhsolve is not built: a fuzzing build")
  return()
endif()

# The header's version is the project's.
file(STRINGS library/hsolve.h hsolve_header_version REGEX "#define HSOLVE_VERSION_(MAJOR|MINOR|PATCH) ")
string(REGEX REPLACE ".*MAJOR ([0-9]+).*MINOR ([0-9]+).*PATCH ([0-9]+).*" "\\1.\\2.\\3"
       hsolve_header_version "${hsolve_header_version}")
set(hsolve_library_version ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0)
if(NOT hsolve_header_version STREQUAL hsolve_library_version)
  message(FATAL_ERROR "library/hsolve.h says version ${hsolve_header_version}, "
                      "the project ${hsolve_library_version}")
endif()

set(hsolve_library_sources library/hsolve.cpp library/solve_call.cpp library/factor.cpp library/least_squares.cpp
    library/settings.cpp library/report.cpp)
add_library(hsolve_library_objects OBJECT ${hsolve_library_sources} ${hsolve_plan_sources}
            ${hsolve_householder_sources})
set_target_properties(hsolve_library_objects PROPERTIES
  POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(hsolve_library_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(hsolve_library_objects PRIVATE
  HSOLVE_LIBRARY_VERSION="${hsolve_library_version}")

add_library(hsolve_shared SHARED $<TARGET_OBJECTS:hsolve_library_objects>)
add_library(hsolve_static STATIC $<TARGET_OBJECTS:hsolve_library_objects>)
set_target_properties(hsolve_shared PROPERTIES OUTPUT_NAME hsolve EXPORT_NAME hsolve
  VERSION ${hsolve_library_version} SOVERSION ${PROJECT_VERSION_MAJOR} LINKER_LANGUAGE CXX)
set_target_properties(hsolve_static PROPERTIES OUTPUT_NAME hsolve EXPORT_NAME hsolve_static
  LINKER_LANGUAGE CXX)
target_link_libraries(hsolve_shared PRIVATE Threads::Threads)
target_link_options(hsolve_shared PRIVATE
  -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/library/hsolve.map)
set_property(TARGET hsolve_shared APPEND PROPERTY LINK_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/library/hsolve.map)
# The static library carries what its objects need besides the C library:
# threads, the C++ runtime they were compiled against and libm, so that a
# project in C alone links it.
if(CMAKE_CXX_FLAGS MATCHES "-stdlib=libc\\+\\+")
  set(hsolve_cxx_runtime c++ c++abi)
  set(hsolve_pc_cxx_library "-lc++ -lc++abi")
else()
  set(hsolve_cxx_runtime stdc++)
  set(hsolve_pc_cxx_library "-lstdc++")
endif()
target_link_libraries(hsolve_static PUBLIC Threads::Threads INTERFACE ${hsolve_cxx_runtime} m)
if(NOT HSOLVE_SANITIZE AND NOT HSOLVE_TSAN AND NOT HSOLVE_FUZZ)
  # Every symbol it needs is resolved now (the sanitizers' come from the
  # program that loads it).
  target_link_options(hsolve_shared PRIVATE -Wl,--no-undefined)
endif()
foreach(target hsolve_shared hsolve_static)
  target_include_directories(${target} INTERFACE
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/library>
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()
add_library(hsolve::hsolve ALIAS hsolve_shared)
add_library(hsolve::hsolve_static ALIAS hsolve_static)

install(TARGETS hsolve_shared hsolve_static EXPORT hsolve_targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES library/hsolve.h include/hsolve.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
set(hsolve_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/hsolve)
install(EXPORT hsolve_targets NAMESPACE hsolve:: FILE hsolveTargets.cmake
        DESTINATION ${hsolve_package_dir})
configure_package_config_file(cmake/hsolveConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/package/hsolveConfig.cmake INSTALL_DESTINATION ${hsolve_package_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/package/hsolveConfigVersion.cmake
  VERSION ${hsolve_library_version} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/hsolveConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/package/hsolveConfigVersion.cmake
        DESTINATION ${hsolve_package_dir})

# hsolve.pc and hsolve-static.pc find the prefix from where they lie, so
# that they are right for whatever prefix is installed into.  A static link
# needs the C++ library the objects were compiled against: hsolve.pc names
# it in Libs.private (for pkg-config --static, which still finds the shared
# library first where both are installed), hsolve-static.pc names libhsolve.a
# itself with everything it needs.
set(hsolve_pc_up "")
string(REPLACE "/" ";" hsolve_pc_parts "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
foreach(part IN LISTS hsolve_pc_parts)
  string(APPEND hsolve_pc_up "/..")
endforeach()
configure_file(cmake/hsolve.pc.in ${CMAKE_CURRENT_BINARY_DIR}/package/hsolve.pc @ONLY)
configure_file(cmake/hsolve-static.pc.in ${CMAKE_CURRENT_BINARY_DIR}/package/hsolve-static.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/hsolve.pc ${CMAKE_CURRENT_BINARY_DIR}/package/hsolve-static.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
