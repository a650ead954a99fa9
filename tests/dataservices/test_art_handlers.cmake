# The art handlers run against recorded service slots with the kit's units and surroundings.
list(APPEND KRA_TEST_LIBS kra_ds_support)
