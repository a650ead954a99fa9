target_link_libraries(${stem} PRIVATE kra_sim)
