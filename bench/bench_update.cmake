# The update runs on the board support of tunerflash against the module simulator.
target_link_libraries(${stem} PRIVATE kra_sim tunerflash_board)
