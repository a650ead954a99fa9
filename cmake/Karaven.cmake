# Helpers shared by every folder of the build.

# kra_subsystem(NAME DIR [EXCLUDE_REGEX re]): one object library per subsystem folder,
# made of every .cpp below it, so a new module needs no build edit.
function(kra_subsystem name dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_library(${name} OBJECT ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/source ${PROJECT_SOURCE_DIR}/platform)
  target_link_libraries(${name} PUBLIC Threads::Threads SQLite::SQLite3 ZLIB::ZLIB)
  set_property(GLOBAL APPEND PROPERTY KRA_SUBSYSTEMS ${name})
endfunction()

# kra_test(NAME SOURCES... [LIBS libs...] [LABELS labels...] [TIMEOUT s]): a GoogleTest program;
# every case runs as its own CTest test, in its own process.
function(kra_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;COST" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/source ${PROJECT_SOURCE_DIR}/platform
                                             ${PROJECT_SOURCE_DIR}/tests)
  if(NOT ARG_LIBS)
    set(ARG_LIBS kra)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_COST)
    # CTest starts costly tests first, so long ones overlap the many short ones.
    list(APPEND props COST ${ARG_COST})
  endif()
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# kra_test_folder(AREA): every test_*.cpp of the calling folder becomes the GoogleTest program
# AREA_<stem>. A file <stem>.cmake beside it, when present, is included after the target exists
# (with KRA_TEST_TARGET set) to add labels, libraries or data.
function(kra_test_folder area)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(stem ${src} NAME_WE)
    set(target ${area}_${stem})
    set(KRA_TEST_TARGET ${target})
    set(KRA_TEST_LABELS ${area})
    set(KRA_TEST_LIBS kra)
    set(KRA_TEST_TIMEOUT 120)
    set(KRA_TEST_COST)
    set(KRA_TEST_EXTRA_SOURCES)
    # The snippet may set KRA_TEST_LABELS / KRA_TEST_LIBS / KRA_TEST_TIMEOUT / KRA_TEST_COST / KRA_TEST_EXTRA_SOURCES
    # before the target is made, and adjust it afterwards through kra_test_post().
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${stem}.cmake)
      include(${CMAKE_CURRENT_SOURCE_DIR}/${stem}.cmake)
    endif()
    kra_test(${target} SOURCES ${src} ${KRA_TEST_EXTRA_SOURCES} LIBS ${KRA_TEST_LIBS}
             LABELS ${KRA_TEST_LABELS} TIMEOUT ${KRA_TEST_TIMEOUT} COST ${KRA_TEST_COST})
    if(COMMAND kra_test_post)
      kra_test_post(${target})
    endif()
  endforeach()
endfunction()
