# The carousel builders are read back with the library's own readers.
list(APPEND KRA_TEST_LIBS kra_ds_support)
