# A clipboard owner whose image transfer stops after its first piece, for the clipboard stall test.
add_executable(stalled_owner ${CMAKE_CURRENT_LIST_DIR}/stalled_owner.cpp)
target_link_libraries(stalled_owner PRIVATE PkgConfig::X11)
