# A client's whole file delivery killed at every disk call of a clean run, each in a child process
# restarted on what the kill left.
set(KRA_TEST_LABELS dataservices sweep)
list(APPEND KRA_TEST_LIBS kra_ds_support)
set(KRA_TEST_TIMEOUT 1800)
set(KRA_TEST_COST 60)
