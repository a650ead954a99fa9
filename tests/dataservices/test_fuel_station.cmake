# Fuel stations on the started library (the fuel world gives their surroundings).
list(APPEND KRA_TEST_LIBS kra_ds_support)
list(APPEND KRA_TEST_EXTRA_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuel_world.cpp)
