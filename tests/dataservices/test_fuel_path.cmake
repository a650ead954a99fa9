# The fuel service on a running library: the demultiplexer fed without a module, and the
# library's file-delivery interface with its threaded receiver.
list(APPEND KRA_TEST_LIBS kra_ds_support)
list(APPEND KRA_TEST_EXTRA_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuel_world.cpp ${CMAKE_CURRENT_SOURCE_DIR}/fuel_layers.cpp)
set(KRA_TEST_TIMEOUT 300)
