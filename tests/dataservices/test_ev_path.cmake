# EV charging end to end: units injected at the demultiplexer, the lists, a restart and file delivery.
list(APPEND KRA_TEST_LIBS kra_ds_support)
list(APPEND KRA_TEST_EXTRA_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuel_world.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ev_layers.cpp)
set(KRA_TEST_TIMEOUT 300)
