# The test kit's surroundings and fakes against the library.
list(APPEND KRA_TEST_LIBS kra_ds_support)
