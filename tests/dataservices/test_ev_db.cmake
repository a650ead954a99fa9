# The EV-charging database layer over the kit's reference fixture, on the started library.
list(APPEND KRA_TEST_LIBS kra_ds_support)
list(APPEND KRA_TEST_EXTRA_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuel_world.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ev_layers.cpp)
