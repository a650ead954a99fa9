# The fuel database layer over reference and price databases built in the test, on the started library.
list(APPEND KRA_TEST_LIBS kra_ds_support)
list(APPEND KRA_TEST_EXTRA_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuel_world.cpp ${CMAKE_CURRENT_SOURCE_DIR}/fuel_layers.cpp)
