# The test support library (fixture builders, the module test bench, audio analysis) and the
# allocation counter, for the tests and the benchmarks; included by the top-level CMakeLists.txt
# when either is built.
find_package(GTest REQUIRED)

# Fixture builders and the module test bench shared by all test programs.
file(GLOB_RECURSE support_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
# The allocation counter replaces the global allocation operators: only the programs that count
# link it (a folder's CMakeLists.txt adds `tw_allocation_counter` to its program), so every other
# program keeps the sanitizers' own operators.
set(counter_src ${CMAKE_CURRENT_LIST_DIR}/allocation_counter.cpp)
list(REMOVE_ITEM support_srcs ${counter_src})
# The test programs' main (GoogleTest's, each test starting from a fresh process's state): only
# in the test programs, not in the benchmarks or fuzz targets, which have their own.
set(main_src ${CMAKE_CURRENT_LIST_DIR}/test_main.cpp)
list(REMOVE_ITEM support_srcs ${main_src})
if(support_srcs)
  add_library(tw_test_support STATIC ${support_srcs})
  target_link_libraries(tw_test_support PUBLIC tw_all tw_project_writer tw_ui_system_libs GTest::gtest)
  target_compile_definitions(tw_test_support PRIVATE TW_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TW_BINARY_DIR="${CMAKE_BINARY_DIR}")
else()
  add_library(tw_test_support INTERFACE)
  target_link_libraries(tw_test_support INTERFACE tw_all tw_project_writer tw_ui_system_libs GTest::gtest)
endif()
target_compile_definitions(tw_test_support INTERFACE TW_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TW_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_library(tw_allocation_counter OBJECT ${counter_src})
target_include_directories(tw_allocation_counter PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(tw_allocation_counter PRIVATE ${TW_WARNINGS})
add_library(tw_test_main OBJECT ${main_src})
target_link_libraries(tw_test_main PRIVATE tw_test_support)
target_compile_options(tw_test_main PRIVATE ${TW_WARNINGS})
