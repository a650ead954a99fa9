# The running art service over the kit's manager feed, fixtures, units and recorded decoder calls.
list(APPEND KRA_TEST_LIBS kra_ds_support)
