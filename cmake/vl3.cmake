# Helpers shared by every folder.

# vl3_game_folder(<name>): the folder's sources (all *.cpp but tests and benchmarks)
# become an object library that is part of the game's archive; its tests link vl3game.
function(vl3_game_folder name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_(test|bench|fuzz)\\.cpp$")
  add_library(vl3game_${name} OBJECT ${srcs})
  target_link_libraries(vl3game_${name} PUBLIC vl3_includes vl3platform)
  target_compile_options(vl3game_${name} PRIVATE ${VL3_SJIS_FLAGS})
  if(TARGET vl3_game_headers)
    target_precompile_headers(vl3game_${name} REUSE_FROM vl3_game_headers)
  endif()
  target_sources(vl3game_archive PRIVATE $<TARGET_OBJECTS:vl3game_${name}>)
  vl3_folder_tests(${name} vl3game)
  vl3_folder_benches(${name} vl3game)
  vl3_folder_fuzzers(${name} vl3game)
endfunction()

# vl3_folder_tests(<name> <libs...> [LABELS l...] [SOURCES extra...] [ENVIRONMENT one]
#                  [TIMEOUT_FACTOR n] [COST n] [WHOLE_SHARDS n] [ONLY_SHUFFLED]): one test
# program per folder from its *_test.cpp files; each test case is registered with CTest, and the
# whole program runs once more, shuffled. TIMEOUT_FACTOR multiplies the time limit, for folders
# whose tests run a whole program. WHOLE_SHARDS splits the shuffled run of the whole program into
# n processes that run side by side, for folders whose tests are each long; ONLY_SHUFFLED runs
# such a folder's tests in those shards only, each test once: a test that plays a whole program
# for a minute is not played a second time on its own. CTest starts the costliest tests first:
# COST marks a folder whose every test is long (a fresh build has no measured costs yet); the
# whole programs come before single tests.
# Tests labelled gl (a display, Mesa's libraries) each run on an X server of their own
# (platform/testing/run_on_own_display) and get the sanitizers' settings for the display
# libraries from platform/window/gl: the leak checker's suppressions, and no tracking of dynamic
# TLS, whose ranges for the libraries Mesa loads GCC 12's leak checker at times records wrongly
# and then crashes scanning ("Tracer caught signal 11"); nothing of ours lives there. Under
# ThreadSanitizer, its own suppressions.
function(vl3_folder_tests name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(T "ONLY_SHUFFLED" "TIMEOUT_FACTOR;COST;WHOLE_SHARDS" "LABELS;SOURCES;ENVIRONMENT" ${ARGN})
  set(timeout ${VL3_TEST_TIMEOUT})
  if(T_TIMEOUT_FACTOR)
    math(EXPR timeout "${timeout} * ${T_TIMEOUT_FACTOR}")
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  add_executable(${name}_tests ${tests} ${T_SOURCES})
  target_link_libraries(${name}_tests PRIVATE ${T_UNPARSED_ARGUMENTS} GTest::gmock
                        GTest::gtest_main Threads::Threads)
  target_link_libraries(${name}_tests PRIVATE vl3_includes GTest::gtest)
  target_compile_options(${name}_tests PRIVATE ${VL3_SJIS_FLAGS} ${VL3_TEST_COMPILE_OPTIONS})
  # A test file alone parses GoogleTest and the standard headers and instantiates the same
  # templates again; sixteen to a translation unit do it once. So the test files of one program
  # must not define the same file-local names.
  set_target_properties(${name}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  target_link_libraries(${name}_tests PRIVATE vl3_test_guard)
  if("vl3game" IN_LIST T_UNPARSED_ARGUMENTS)
    target_link_libraries(${name}_tests PRIVATE vl3_game_test_guard)
  endif()
  set(env ${T_ENVIRONMENT})
  if("gl" IN_LIST T_LABELS)
    # Each process on an X server of its own, so that display tests run side by side.
    set_property(TARGET ${name}_tests PROPERTY CROSSCOMPILING_EMULATOR
                 ${PROJECT_SOURCE_DIR}/platform/testing/run_on_own_display)
    set(supp ${PROJECT_SOURCE_DIR}/platform/window/gl)
    list(FILTER env EXCLUDE REGEX "^[LT]SAN_OPTIONS=")
    if(VL3_TSAN)
      list(APPEND env "TSAN_OPTIONS=suppressions=${supp}/tsan.supp")
    else()
      list(APPEND env "LSAN_OPTIONS=suppressions=${supp}/lsan.supp:intercept_tls_get_addr=0")
    endif()
  endif()
  set(props "")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  set(cost 0)
  if(T_COST)
    set(cost ${T_COST})
    list(APPEND props COST ${cost})
  endif()
  if(NOT T_ONLY_SHUFFLED)
    gtest_discover_tests(${name}_tests
      TEST_PREFIX "${name}."
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT ${VL3_TEST_DISCOVERY_TIMEOUT}
      PROPERTIES ${props} TIMEOUT ${timeout} ENVIRONMENT "${env}")
  endif()
  # The whole program once more as one process, its tests in a random order (the seed is
  # printed): what one test leaves behind must not change another's result.
  math(EXPR whole_timeout "${timeout} * 15")
  math(EXPR whole_cost "${cost} + 100")
  if(NOT T_WHOLE_SHARDS OR T_WHOLE_SHARDS LESS 2)
    add_test(NAME ${name}.WholeProgramShuffled
             COMMAND ${name}_tests --gtest_shuffle --gtest_brief=1)
    set_tests_properties(${name}.WholeProgramShuffled PROPERTIES
                         LABELS "${T_LABELS};whole" TIMEOUT ${whole_timeout}
                         ENVIRONMENT "${env}" COST ${whole_cost})
    return()
  endif()
  math(EXPR last "${T_WHOLE_SHARDS} - 1")
  foreach(shard RANGE ${last})
    set(test ${name}.WholeProgramShuffled.${shard})
    add_test(NAME ${test} COMMAND ${name}_tests --gtest_shuffle --gtest_brief=1)
    set_tests_properties(${test} PROPERTIES
                         LABELS "${T_LABELS};whole" TIMEOUT ${whole_timeout}
                         ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${T_WHOLE_SHARDS};GTEST_SHARD_INDEX=${shard}"
                         COST ${whole_cost})
  endforeach()
endfunction()

# vl3_folder_benches(<name> <libs...>): each *_bench.cpp becomes its own program.
function(vl3_folder_benches name)
  if(NOT VL3_BENCHMARKS)
    return()
  endif()
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
  foreach(src ${benches})
    get_filename_component(base ${src} NAME_WE)
    add_executable(${base} ${src})
    target_link_libraries(${base} PRIVATE ${ARGN} vl3_includes benchmark::benchmark Threads::Threads)
    target_compile_options(${base} PRIVATE ${VL3_SJIS_FLAGS})
    set_property(GLOBAL APPEND PROPERTY VL3_BENCHES ${base})
  endforeach()
endfunction()

# vl3_headers_only(<name> <imported target>): <name> gives the target's headers and compile
# flags without linking it, for a library the platform opens when first called.
function(vl3_headers_only name lib)
  add_library(${name} INTERFACE)
  get_target_property(includes ${lib} INTERFACE_INCLUDE_DIRECTORIES)
  get_target_property(options ${lib} INTERFACE_COMPILE_OPTIONS)
  if(includes)
    target_include_directories(${name} SYSTEM INTERFACE ${includes})
  endif()
  if(options)
    target_compile_options(${name} INTERFACE ${options})
  endif()
endfunction()

# vl3_platform_module(<name> [LIBS ...] [PRIVATE_LIBS ...]): platform/<name>'s sources go into
# the one platform library vl3platform; the module keeps a test program of its own.
function(vl3_platform_module name)
  cmake_parse_arguments(M "" "" "LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_(test|bench|fuzz)\\.cpp$")
  target_sources(vl3platform PRIVATE ${srcs})
  target_link_libraries(vl3platform PUBLIC ${M_LIBS} PRIVATE ${M_PRIVATE_LIBS})
  vl3_folder_tests(platform_${name} vl3platform)
  vl3_folder_benches(platform_${name} vl3platform)
  vl3_folder_fuzzers(platform_${name} vl3platform)
endfunction()

# vl3_folder_fuzzers(<name> <libs...>): in the fuzz build, each *_fuzz.cpp becomes a libFuzzer
# program. A name.dict beside it is its dictionary, a name.options its own libFuzzer flags (one
# line; a target whose every input plays a battle needs a longer time per input);
# fuzz_regressions/<program>/ beside it holds
# its regression inputs (small inputs that once failed, and a few valid seeds). scripts/test
# runs each for a few seconds from the list written to fuzzers.txt, from its kept corpus and
# those inputs. Every other build makes the same source a program with a plain main that
# replays the regression inputs once, as the test <name>.FuzzReplay.<program>.
function(vl3_folder_fuzzers name)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cpp)
  if(NOT VL3_FUZZERS)
    if(NOT BUILD_TESTING)
      return()
    endif()
    foreach(src ${fuzzers})
      get_filename_component(base ${src} NAME_WE)
      add_executable(${base} ${src})
      target_link_libraries(${base} PRIVATE ${ARGN} vl3_fuzz_replay_main vl3_includes
                            Threads::Threads)
      target_compile_options(${base} PRIVATE ${VL3_SJIS_FLAGS})
      add_test(NAME ${name}.FuzzReplay.${base}
               COMMAND ${base} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_regressions/${base})
      set_tests_properties(${name}.FuzzReplay.${base} PROPERTIES TIMEOUT ${VL3_TEST_TIMEOUT})
    endforeach()
    return()
  endif()
  foreach(src ${fuzzers})
    get_filename_component(base ${src} NAME_WE)
    add_executable(${base} ${src})
    target_link_libraries(${base} PRIVATE ${ARGN} vl3_includes Threads::Threads)
    target_compile_options(${base} PRIVATE ${VL3_SJIS_FLAGS})
    target_link_options(${base} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers ${base})
    set(dict "-")
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${base}.dict)
      set(dict ${CMAKE_CURRENT_SOURCE_DIR}/${base}.dict)
    endif()
    set(options "")
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${base}.options)
      set(options ${CMAKE_CURRENT_SOURCE_DIR}/${base}.options)
    endif()
    file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.txt
         "${base} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_regressions/${base} ${dict} ${options}\n")
  endforeach()
endfunction()
