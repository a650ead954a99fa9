# The movie service over the kit's manager feed and reference fixture, with broadcast units built from the layouts.
list(APPEND KRA_TEST_LIBS kra_ds_support)
list(APPEND KRA_TEST_EXTRA_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/movie_units.cpp ${CMAKE_CURRENT_SOURCE_DIR}/movie_world.cpp)
