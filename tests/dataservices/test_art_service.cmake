# The art service's registration and databases run against the kit's database fixtures.
list(APPEND KRA_TEST_LIBS kra_ds_support)
