# A whole file set's life cut at every disk call in three modes: long, so started first.
set(KRA_TEST_LABELS rfd slow)
set(KRA_TEST_TIMEOUT 900)
set(KRA_TEST_COST 50)
