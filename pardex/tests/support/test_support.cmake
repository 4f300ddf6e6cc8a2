# Helpers shared by the agent's tests: a private cupsd around a test program, and the sink that
# collects what its raw queues print.
add_library(pardex_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/print_sink.cpp)
target_include_directories(pardex_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_options(pardex_test_support PRIVATE ${VELMORA_WARNINGS})
target_link_libraries(pardex_test_support PUBLIC pardex_internal velmora_test_support Threads::Threads)

set(VELMORA_WITH_PRIVATE_CUPSD ${CMAKE_CURRENT_LIST_DIR}/with_private_cupsd.sh)

# Runs an existing test program under its own private cupsd (with_private_cupsd.sh):
#   velmora_add_cups_run(<test name> TARGET <executable> [QUEUES q...] [DEFAULT q]
#                        [REJECTING q...] [ARGS arg...] [PROPERTIES prop value...])
# Under Wine each such test gets a Wine prefix of its own, because Wine copies the spooler's
# printers and default printer into the prefix's registry.
function(velmora_add_cups_run name)
  cmake_parse_arguments(ARG "" "TARGET;DEFAULT" "QUEUES;REJECTING;ARGS;PROPERTIES" ${ARGN})
  set(options)
  foreach(queue IN LISTS ARG_QUEUES)
    list(APPEND options --queue ${queue})
  endforeach()
  if(ARG_DEFAULT)
    list(APPEND options --default ${ARG_DEFAULT})
  endif()
  foreach(queue IN LISTS ARG_REJECTING)
    list(APPEND options --rejecting ${queue})
  endforeach()
  add_test(NAME ${name}
    COMMAND ${VELMORA_WITH_PRIVATE_CUPSD} ${options} -- ${CMAKE_CROSSCOMPILING_EMULATOR}
            $<TARGET_FILE:${ARG_TARGET}> ${ARG_ARGS})
  set(properties TIMEOUT 300)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(APPEND properties ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-${name}")
  endif()
  set_tests_properties(${name} PROPERTIES ${properties} ${ARG_PROPERTIES})
endfunction()

# Builds a test program and runs it under a private cupsd; takes velmora_add_cups_run's options
# after SOURCES and LIBS.
function(velmora_add_cups_test name)
  cmake_parse_arguments(ARG "" "DEFAULT" "SOURCES;LIBS;QUEUES;REJECTING;ARGS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VELMORA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} pardex_test_support GTest::gtest
                        GTest::gtest_main Threads::Threads)
  set(run_options QUEUES ${ARG_QUEUES} REJECTING ${ARG_REJECTING} ARGS ${ARG_ARGS}
                  PROPERTIES ${ARG_PROPERTIES})
  if(ARG_DEFAULT)
    list(APPEND run_options DEFAULT ${ARG_DEFAULT})
  endif()
  velmora_add_cups_run(${name} TARGET ${name} ${run_options})
endfunction()
