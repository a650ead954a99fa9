# Builds the reference-database fixtures through the SQL wrapper.
list(APPEND KRA_TEST_LIBS kra_ds_support)
