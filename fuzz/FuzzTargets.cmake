# The fuzz targets, shared by the libFuzzer programs (fuzz/) and the replay test (tests/fuzz/):
# every fuzz/<folder>/.../<Name>Fuzz.cpp is the target <Name>.
file(GLOB_RECURSE corvel_fuzz_target_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*Fuzz.cpp)
list(SORT corvel_fuzz_target_sources)
set(corvel_fuzz_support_sources ${CMAKE_SOURCE_DIR}/fuzz/FuzzTarget.cpp ${CMAKE_SOURCE_DIR}/fuzz/MemoryFile.cpp)
set(corvel_fuzz_libraries
    corvel_wsq corvel_image corvel_dirmat corvel_ridge corvel_minutiae corvel_background corvel_kl
    corvel_linalg corvel_batchparams corvel_paramfiles corvel_protocol corvel_archive corvel_io)
