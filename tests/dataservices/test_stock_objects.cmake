# The stock objects run inside a started library (target tables, configuration tags).
list(APPEND KRA_TEST_LIBS kra_ds_support)
