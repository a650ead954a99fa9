# Art objects need the kit's surroundings and its image fixture.
list(APPEND KRA_TEST_LIBS kra_ds_support)
