set(KRA_TEST_LIBS tunerflash_board)
