# The protocol runs inside a started library, with the kit's fakes and fixtures.
list(APPEND KRA_TEST_LIBS kra_ds_support)
