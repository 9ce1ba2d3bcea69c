# One library per folder: every source, header and form found in the listed
# folders (EXCLUDE drops files by name, such as the program's main.cpp). The
# libraries are static, as the program ships, except in the AddressSanitizer
# tree: there every test program would otherwise link its own copy of them
# all (the simulated fleet's included), and the links of some hundred test
# programs took an eighth of that tree's build. The ThreadSanitizer tree stays
# static, since its test programs wrap Qt's event hand-over at link time
# (tests/common/TsanEventHandOff.cpp), which reaches only what is linked in.
if(SANITIZE STREQUAL "address")
  set(DCT_LIBRARY_TYPE SHARED)
else()
  set(DCT_LIBRARY_TYPE STATIC)
endif()
function(dct_folder_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;LIBS" ${ARGN})
  set(files)
  foreach(dir ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS
      ${dir}/*.cpp ${dir}/*.c ${dir}/*.h ${dir}/*.ui)
    list(APPEND files ${found})
  endforeach()
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER files EXCLUDE REGEX "/${ex}$")
  endforeach()
  if(NOT files)
    # A folder whose code has not been written yet still yields a target.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "// no sources yet\n")
    set(files ${stub})
  endif()
  add_library(${name} ${DCT_LIBRARY_TYPE} ${files})
  target_include_directories(${name} PUBLIC ${ARG_DIRS})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  # DCT_UNITY_LIBRARIES: the library's files compiled in batches, each batch
  # one translation unit (see the option).
  if(DCT_UNITY_LIBRARIES AND NOT name IN_LIST DCT_FILE_BY_FILE_LIBRARIES)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# What every test runs with: headless Qt, and the sanitizers' settings. Leak
# detection is on; tests/lsan.supp names only what Qt's offscreen platform
# plugin leaves behind at exit, tests/tsan.supp only the Qt internals that
# ThreadSanitizer cannot see into, by their own function names. Nothing else
# is left out: the C library calls that Qt makes (the allocation and freeing
# of a QString's text among them) count as accesses, so a text of ours that
# one thread replaces while another reads it is reported
# (tst_table_racecanary proves it under these very settings). A test
# registered by hand (a second run of a test program) takes this list too.
set(DCT_TEST_ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")

# The test programs that link the program's libraries (and with them the
# widgets and the network module) share one precompiled header of the Qt and
# standard headers they include: the program dct_test_precompiled builds it
# with the same options and definitions, and each such test program reuses it.
# GCC and clang: GCC takes a header that does not fit as the plain header (and
# says so, -Winvalid-pch), clang stops with an error, so a test program never
# builds against a header other than its own.
set(DCT_TEST_PCH_LIBS app device table pages mainwindow)
function(dct_test_precompiled_header name libs)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  set(links_program_libraries FALSE)
  foreach(lib ${libs})
    if(lib IN_LIST DCT_TEST_PCH_LIBS)
      set(links_program_libraries TRUE)
    endif()
  endforeach()
  if(NOT links_program_libraries)
    return()
  endif()
  if(NOT TARGET dct_test_precompiled)
    add_executable(dct_test_precompiled ${PROJECT_SOURCE_DIR}/tests/common/TestPrecompiledDonor.cpp)
    target_link_libraries(dct_test_precompiled PRIVATE Qt5::Test app)
    target_precompile_headers(dct_test_precompiled PRIVATE ${PROJECT_SOURCE_DIR}/tests/common/TestPrecompiled.h)
  endif()
  target_precompile_headers(${name} REUSE_FROM dct_test_precompiled)
endfunction()

# The moc output of a test program's own files: a test file that declares a
# QObject class includes "<its name>.moc" (QTEST_MAIN's test class). moc reads
# the file alone, with the program's own definitions but not its include
# folders: a test class is declared with Qt's keywords, which moc knows
# without reading any header, and following the includes (all of Qt's test
# and widget headers) cost about a second per test program and build tree.
function(dct_test_moc name)
  get_target_property(sources ${name} SOURCES)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_moc)
  set(definitions "$<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>")
  # Ninja makes an output's folder; make does not, and moc would not write.
  file(MAKE_DIRECTORY ${dir})
  foreach(source ${sources})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(folder ${path} DIRECTORY)
    if(NOT path MATCHES "\\.cpp$" OR NOT folder STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      continue()
    endif()
    get_filename_component(base ${path} NAME_WE)
    # Empty for a file without a QObject class (-nn: without moc's note).
    add_custom_command(OUTPUT ${dir}/${base}.moc
      COMMAND Qt5::moc -nn "$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},;-D>>" ${path} -o ${dir}/${base}.moc
      DEPENDS ${path} Qt5::moc
      COMMENT "moc ${base}.cpp"
      COMMAND_EXPAND_LISTS VERBATIM)
    target_sources(${name} PRIVATE ${dir}/${base}.moc)
    set_source_files_properties(${dir}/${base}.moc TARGET_DIRECTORY ${name} PROPERTIES HEADER_FILE_ONLY ON)
  endforeach()
  target_include_directories(${name} PRIVATE ${dir})
endfunction()

# A Qt Test executable, not yet registered with CTest.
function(dct_test_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  dct_test_moc(${name})
  target_link_libraries(${name} PRIVATE Qt5::Test ${ARG_LIBS})
  dct_test_precompiled_header(${name} "${ARG_LIBS}")
  if(SANITIZE STREQUAL "thread")
    # Tells ThreadSanitizer how Qt hands a posted event over (see the file),
    # compiled once for every test program that links it.
    if(NOT TARGET dct_tsan_handoff)
      add_library(dct_tsan_handoff OBJECT ${PROJECT_SOURCE_DIR}/tests/common/TsanEventHandOff.cpp)
      set_target_properties(dct_tsan_handoff PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
      target_link_libraries(dct_tsan_handoff PUBLIC Qt5::Core)
    endif()
    target_link_libraries(${name} PRIVATE dct_tsan_handoff)
    target_link_options(${name} PRIVATE "LINKER:--wrap=_ZN16QCoreApplication9postEventEP7QObjectP6QEventi"
      "LINKER:--wrap=_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv")
  endif()
endfunction()

# A CTest entry NAME that runs the test program PROGRAM headless, with the
# sanitizers' settings (and the entries of ENVIRONMENT after them).
function(dct_test_entry name)
  cmake_parse_arguments(ARG "" "PROGRAM;TIMEOUT" "LABELS;ENVIRONMENT" ${ARGN})
  add_test(NAME ${name} COMMAND ${ARG_PROGRAM} WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(environment ${DCT_TEST_ENVIRONMENT} ${ARG_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${environment}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  # "cmake --build ... --target concurrency_tests" builds just what
  # "ctest -L concurrency" runs (the ThreadSanitizer run of scripts/test.sh).
  if("concurrency" IN_LIST ARG_LABELS)
    if(NOT TARGET concurrency_tests)
      add_custom_target(concurrency_tests)
    endif()
    add_dependencies(concurrency_tests ${ARG_PROGRAM})
  endif()
endfunction()

# A Qt Test executable registered with CTest, run headless. SHARES N (more
# than 1) registers it as N entries that run side by side, NAME and NAME_1 to
# NAME_<N-1>, each with a share of the test functions (DCT_TEST_SHARE=k/N; the
# program's main is DCT_TEST_MAIN_SHARED, tests/common/TestShare.h): for a
# test whose functions mostly wait for devices and timers.
function(dct_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;SHARES" "SOURCES;LIBS;LABELS" ${ARGN})
  dct_test_program(${name} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS})
  if(NOT ARG_SHARES OR ARG_SHARES LESS 2)
    dct_test_entry(${name} PROGRAM ${name} TIMEOUT "${ARG_TIMEOUT}" LABELS ${ARG_LABELS})
    return()
  endif()
  math(EXPR last "${ARG_SHARES} - 1")
  foreach(share RANGE ${last})
    set(entry ${name}_${share})
    if(share EQUAL 0)
      set(entry ${name})
    endif()
    dct_test_entry(${entry} PROGRAM ${name} TIMEOUT "${ARG_TIMEOUT}" LABELS ${ARG_LABELS}
                   ENVIRONMENT "DCT_TEST_SHARE=${share}/${ARG_SHARES}")
  endforeach()
endfunction()

# One Qt Test executable PROGRAM that CTest runs as several entries, one per
# variant: VARIANTS lists "entry=value" pairs, and each entry runs the program
# with DCT_TEST_VARIANT=value (tests/common/TestVariant.h), otherwise as
# dct_add_test would run it (TIMEOUT, LABELS and the sanitizers' settings
# alike). The variants of a test that differ only in a road, a page or an
# operation share one compile and one link instead of one each.
function(dct_add_test_variants program)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;VARIANTS" ${ARGN})
  if(NOT ARG_VARIANTS)
    message(FATAL_ERROR "dct_add_test_variants(${program}): no VARIANTS")
  endif()
  dct_test_program(${program} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS})
  foreach(variant ${ARG_VARIANTS})
    if(NOT variant MATCHES "^([A-Za-z0-9_]+)=([A-Za-z0-9_-]+)$")
      message(FATAL_ERROR "dct_add_test_variants(${program}): \"${variant}\" is not entry=value")
    endif()
    dct_test_entry(${CMAKE_MATCH_1} PROGRAM ${program} TIMEOUT "${ARG_TIMEOUT}" LABELS ${ARG_LABELS}
                   ENVIRONMENT "DCT_TEST_VARIANT=${CMAKE_MATCH_2}")
  endforeach()
endfunction()
