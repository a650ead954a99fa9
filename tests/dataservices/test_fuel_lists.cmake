# The fuel result lists and station cache on the started library, over the kit's plug-in tables.
list(APPEND KRA_TEST_LIBS kra_ds_support)
list(APPEND KRA_TEST_EXTRA_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuel_world.cpp)
