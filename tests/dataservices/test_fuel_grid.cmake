# The fuel grid and amenity decoding on the started library.
list(APPEND KRA_TEST_LIBS kra_ds_support)
