# Twenty starts of the real application at once: one instance stays and takes the others' hand-overs.
lk_desktop_test(single_instance_storm ${CMAKE_CURRENT_LIST_DIR}/single_instance_storm.sh $<TARGET_FILE:larkspurnote>)
