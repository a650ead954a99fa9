# A hand-over cut at every disk call in three modes.
set(KRA_TEST_LABELS rfd sweep)
set(KRA_TEST_TIMEOUT 600)
set(KRA_TEST_COST 20)
