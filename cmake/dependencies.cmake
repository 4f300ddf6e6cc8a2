# Third-party pieces, all from Debian packages. The Windows build takes the header-only
# libraries from the host's /usr/include through a folder that holds only them, and builds
# GoogleTest from the sources Debian ships.
find_package(Threads REQUIRED)

set(VELMORA_HEADER_ONLY_DIR "${CMAKE_BINARY_DIR}/header-only")
file(MAKE_DIRECTORY "${VELMORA_HEADER_ONLY_DIR}")
foreach(lib boost nlohmann)
  if(NOT EXISTS "${VELMORA_HEADER_ONLY_DIR}/${lib}")
    file(CREATE_LINK "/usr/include/${lib}" "${VELMORA_HEADER_ONLY_DIR}/${lib}" SYMBOLIC)
  endif()
endforeach()
add_library(velmora_header_only INTERFACE)
target_include_directories(velmora_header_only SYSTEM INTERFACE "${VELMORA_HEADER_ONLY_DIR}")
target_compile_definitions(velmora_header_only INTERFACE BOOST_ALL_NO_LIB BOOST_ERROR_CODE_HEADER_ONLY)

if(WIN32)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
else()
  find_package(GTest REQUIRED)
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Every test of ours is one executable; ctest runs it (under Wine in the Windows build).
function(velmora_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VELMORA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 ${ARG_PROPERTIES})
endfunction()
