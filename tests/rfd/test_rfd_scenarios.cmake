# Whole file sets through the receiver, with many synced writes each.
set(KRA_TEST_TIMEOUT 300)
set(KRA_TEST_COST 20)
