# Build-time identity values of the module (filled in by the identity step).
set(ZBK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${ZBK_GENERATED_DIR})
