# Shared build settings: warnings, strict floating point, sanitizers, and the layer helper.

set(TW_WARNINGS -Wall -Wextra -Wimplicit-fallthrough -Wno-unused-parameter)
# The project's own sources build without warnings: ./test.sh turns them into errors.
option(TW_WERROR "Treat warnings in the project's own sources as errors" OFF)
if(TW_WERROR)
  list(APPEND TW_WARNINGS -Werror)
endif()
# Bit-exact results and hand-made denormal handling: no fast-math, no flush-to-zero,
# no fused multiply-add contraction.
set(TW_FP_FLAGS -ffp-contract=off -fno-fast-math)

add_compile_options(${TW_FP_FLAGS} -fvisibility=hidden -fvisibility-inlines-hidden)
# A section per function, so that the plug-in library can gather the code its opening runs
# (vst/opening_order.ld).
add_compile_options(-ffunction-sections)

if(TW_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TW_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The platform's file functions abort when called on the thread marked as the audio thread
# (platform/audio_thread.h): in debug and sanitizer builds, where the tests run.
if(TW_AUDIO_THREAD_CHECKS OR TW_SANITIZE OR TW_TSAN OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_definitions(TW_AUDIO_THREAD_CHECKS)
endif()

if(TW_FUZZ)
  # Coverage for the fuzzers across the whole code base, not only the target file.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The test programs' own code (not the code under test) in the sanitizer build: without
# optimization and without fuzzing coverage, which halves the time it takes to compile; the
# sanitizers check it as before.
set(TW_TEST_CODE_OPTIONS "")
if(TW_SANITIZE)
  list(APPEND TW_TEST_CODE_OPTIONS -O0)
  if(TW_FUZZ)
    list(APPEND TW_TEST_CODE_OPTIONS -fno-sanitize=fuzzer-no-link)
  endif()
endif()

# A module's wide lane routines (`*_avx2.cpp`) are built for AVX2 on x86 (engine/lanes_avx2.h):
# no fused multiply-adds and no contraction, so that every lane gives the one-voice result.
function(tw_wide_lane_files srcs)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
    foreach(src ${srcs})
      if(src MATCHES "_avx2\\.cpp$")
        set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx2;-mno-fma;-ffp-contract=off")
      endif()
    endforeach()
  endif()
endfunction()

# tw_layer(<target> <folder> [deps...]): one static library per source folder.
function(tw_layer target dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    tw_wide_lane_files("${srcs}")
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${TW_WARNINGS})
    foreach(dep ${ARGN})
      tw_whole(${target} PUBLIC ${dep})
    endforeach()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    foreach(dep ${ARGN})
      tw_whole(${target} INTERFACE ${dep})
    endforeach()
  endif()
endfunction()

# Links a layer whole (every object file), the same way at every use so the features agree.
function(tw_whole target scope lib)
  get_target_property(type ${lib} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    target_link_libraries(${target} ${scope} "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  else()
    target_link_libraries(${target} ${scope} ${lib})
  endif()
endfunction()

# tw_link_whole(<target> layers...): an interface target that links the given layers whole.
function(tw_link_whole target)
  add_library(${target} INTERFACE)
  foreach(lib ${ARGN})
    tw_whole(${target} INTERFACE ${lib})
  endforeach()
endfunction()

# tw_vst_plugin_exports(<target>): a VST plug-in library exports its two entry points only
# (platform/vst/plugin_entry.h); everything else, standard-library instances included, stays local.
function(tw_vst_plugin_exports target)
  set(map ${CMAKE_SOURCE_DIR}/platform/vst/exports.map)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  # Relative relocations packed (DT_RELR, glibc 2.36 and later): the loader reads a few kilobytes
  # instead of a table of several hundred, which is much of what loading the library costs.
  include(CheckLinkerFlag)
  check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" TW_LINKER_PACKS_RELOCS)
  if(TW_LINKER_PACKS_RELOCS)
    target_link_options(${target} PRIVATE "LINKER:-z,pack-relative-relocs")
  endif()
  # Every symbol resolved at link time: a library called directly rather than through
  # platform/ui/system_libraries.h fails the build instead of the host's dlopen.
  if(NOT TW_SANITIZE AND NOT TW_TSAN AND NOT TW_FUZZ)
    target_link_options(${target} PRIVATE "LINKER:-z,defs")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()
