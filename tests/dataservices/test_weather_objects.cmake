# The weather objects run inside a started library.
list(APPEND KRA_TEST_LIBS kra_ds_support)
