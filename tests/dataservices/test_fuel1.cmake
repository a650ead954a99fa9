# The fuel protocol: access units, products and reference updates, over the fuel database layer.
list(APPEND KRA_TEST_LIBS kra_ds_support)
list(APPEND KRA_TEST_EXTRA_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuel_world.cpp ${CMAKE_CURRENT_SOURCE_DIR}/fuel_layers.cpp)
