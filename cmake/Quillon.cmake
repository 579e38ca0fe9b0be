# Build helpers shared by every folder: one function per kind of target.

set(QIL_WARNINGS -Wall -Wextra)
set(QIL_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QuillonTestSuites.cmake)

# ld.lld (Debian's lld), where the compiler can use it, links every target: the sanitized
# debug executables link in a fraction of ld.bfd's time.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld QIL_LINKER_LLD)
if(QIL_LINKER_LLD)
  add_link_options(-fuse-ld=lld)
endif()
if(QIL_WERROR)
  list(APPEND QIL_WARNINGS -Werror)
endif()

# Test executables compile as unity builds: their sources share the headers of gtest, the
# standard library and the engine, which a batch parses once instead of once per file. A
# file-local helper therefore needs a name of its own within its test executable.
option(QIL_UNITY_TESTS "Compile each test executable's sources in batches (unity build)" ON)
set(QIL_UNITY_BATCH 8 CACHE STRING "Sources per batch of a unity-built test executable")

function(_qil_common target)
  target_compile_options(${target} PRIVATE ${QIL_WARNINGS})
  if(QIL_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
endfunction()

# qil_add_sanitizer_defaults(DIR)
# Adds cmake/SanitizerDefaults.cpp to every executable defined in DIR and the folders below it.
function(qil_add_sanitizer_defaults dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/SanitizerDefaults.cpp)
      set_source_files_properties(${PROJECT_SOURCE_DIR}/cmake/SanitizerDefaults.cpp
                                  TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    qil_add_sanitizer_defaults(${folder})
  endforeach()
endfunction()

# qil_library(NAME SOURCES files... [DEPS targets...] [PKG pkg-config modules...]
#             [HEADERS_OF pkg-config modules...])
# A static library whose public include root is engine/ (so "text/String.hpp"). PKG modules are
# linked; HEADERS_OF modules give only their headers and compile options, for libraries the
# library opens at run time through os/loader (their imported targets stay, for tests that link
# them to make fixtures).
function(qil_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS;PKG;HEADERS_OF" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/engine)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  foreach(pkg IN LISTS ARG_PKG ARG_HEADERS_OF)
    string(MAKE_C_IDENTIFIER "${pkg}" pkg_id)
    if(NOT TARGET PkgConfig::${pkg_id})
      pkg_check_modules(${pkg_id} REQUIRED IMPORTED_TARGET GLOBAL ${pkg})
    endif()
  endforeach()
  foreach(pkg IN LISTS ARG_PKG)
    string(MAKE_C_IDENTIFIER "${pkg}" pkg_id)
    target_link_libraries(${name} PRIVATE PkgConfig::${pkg_id})
  endforeach()
  foreach(pkg IN LISTS ARG_HEADERS_OF)
    string(MAKE_C_IDENTIFIER "${pkg}" pkg_id)
    target_include_directories(${name} SYSTEM PRIVATE
                               $<TARGET_PROPERTY:PkgConfig::${pkg_id},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_options(${name} PRIVATE
                           $<TARGET_PROPERTY:PkgConfig::${pkg_id},INTERFACE_COMPILE_OPTIONS>)
  endforeach()
  _qil_common(${name})
endfunction()

# Modules: libraries of ours that the engine opens at run time (os/loader's ModuleFile). They
# are built into lib/<project>/ of the build tree and installed into lib/<project>/ under the
# prefix, beside the executable's bin/. Every executable of the build tree names the build
# tree's module folder in its run path, where the loader looks after the executable's own
# folders; the install removes that run path, so no installed file names the build tree.
string(TOLOWER "lib/${PROJECT_NAME}" QIL_MODULE_INSTALL_DIR)
set(QIL_MODULE_BUILD_DIR ${PROJECT_BINARY_DIR}/${QIL_MODULE_INSTALL_DIR})
set(CMAKE_BUILD_RPATH ${QIL_MODULE_BUILD_DIR})

# qil_install(TARGET name DESTINATION folder [COMPONENT component] [EXCLUDE_FROM_ALL])
# Installs an executable or a module of ours. CMake leaves the run path of a file it is to edit
# at install with an empty last entry (room for its editor), and the dynamic loader searches an
# empty entry as the working folder: a library planted where the program starts would be
# loaded. So an installed executable's build-tree run path is its link's own, the module
# folder alone, and the install removes it; a module has none.
function(qil_install)
  cmake_parse_arguments(ARG "EXCLUDE_FROM_ALL" "TARGET;DESTINATION;COMPONENT" "" ${ARGN})
  set(options)
  if(ARG_COMPONENT)
    list(APPEND options COMPONENT ${ARG_COMPONENT})
  endif()
  if(ARG_EXCLUDE_FROM_ALL)
    list(APPEND options EXCLUDE_FROM_ALL)
  endif()
  set_target_properties(${ARG_TARGET} PROPERTIES SKIP_BUILD_RPATH ON)
  get_target_property(type ${ARG_TARGET} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${ARG_TARGET} PRIVATE "LINKER:-rpath,${QIL_MODULE_BUILD_DIR}")
    install(TARGETS ${ARG_TARGET} RUNTIME DESTINATION ${ARG_DESTINATION} ${options})
    set(file "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ARG_DESTINATION}/$<TARGET_FILE_NAME:${ARG_TARGET}>")
    install(CODE "file(RPATH_REMOVE FILE \"${file}\")" ${options})
  else()
    install(TARGETS ${ARG_TARGET} LIBRARY DESTINATION ${ARG_DESTINATION} ${options})
  endif()
endfunction()

# qil_module(NAME SOURCES files... [DEPS targets...])
# A module NAME.so (no "lib" prefix) that exports only what it marks visible.
function(qil_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/engine)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON
                                           LIBRARY_OUTPUT_DIRECTORY ${QIL_MODULE_BUILD_DIR})
  _qil_common(${name})
  qil_install(TARGET ${name} DESTINATION ${QIL_MODULE_INSTALL_DIR})
endfunction()

# qil_embed_resources(TARGET FILES files...)
# Links each file into TARGET as a built-in resource. A file's name starts with its
# resource number ("64000-messages.txt" is resource 64000). Generated files may be
# listed too; the blobs are re-assembled whenever a file changes.
function(qil_embed_resources target)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  set(asm "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.S")
  set(cpp "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp")
  set(asm_text "")
  set(decl_text "")
  set(table_text "")
  set(ids "")
  foreach(file IN LISTS ARG_FILES)
    get_filename_component(abs "${file}" ABSOLUTE)
    get_filename_component(base "${abs}" NAME)
    if(NOT base MATCHES "^([0-9]+)-")
      message(FATAL_ERROR "resource file name must start with its number: ${base}")
    endif()
    set(id ${CMAKE_MATCH_1})
    if(id IN_LIST ids)
      message(FATAL_ERROR "resource ${id} is listed twice in ${target}")
    endif()
    list(APPEND ids ${id})
    string(APPEND asm_text
      "    .section .rodata.qil_res_${id},\"a\"\n"
      "    .balign 16\n"
      "    .globl qil_res_${id}_begin\n"
      "qil_res_${id}_begin:\n"
      "    .incbin \"${abs}\"\n"
      "    .globl qil_res_${id}_end\n"
      "qil_res_${id}_end:\n"
      "    .byte 0\n")
    string(APPEND decl_text
      "extern \"C\" const unsigned char qil_res_${id}_begin[];\n"
      "extern \"C\" const unsigned char qil_res_${id}_end[];\n")
    string(APPEND table_text
      "    {${id}, qil_res_${id}_begin, qil_res_${id}_end},\n")
    list(APPEND deps "${abs}")
  endforeach()
  string(APPEND asm_text "    .section .note.GNU-stack,\"\",@progbits\n")
  file(GENERATE OUTPUT "${asm}" CONTENT "${asm_text}")
  file(GENERATE OUTPUT "${cpp}" CONTENT
"// Generated: the table of resources built into this executable.
#include \"os/resources/Resources.hpp\"

${decl_text}
namespace {
const qil::os::ResourceBlob kBlobs[] = {
${table_text}};
const qil::os::ResourceRegistrar kRegistrar{kBlobs, sizeof(kBlobs) / sizeof(kBlobs[0])};
}  // namespace
")
  set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${deps}")
  target_sources(${target} PRIVATE "${asm}" "${cpp}")
  target_link_libraries(${target} PRIVATE qil_os_resources)
endfunction()

# qil_test(NAME SOURCES files... [DEPS targets...] [RESOURCES files...] [LABELS labels...]
#          [PARALLEL])
# A GoogleTest executable; each of its test suites is a CTest test ("Suite.*"), each case of
# a system test is one ("Suite.Case"). PARALLEL: tests on a real display that wait on states
# and frames, not on time, and so run beside others.
function(qil_test name)
  cmake_parse_arguments(ARG "PARALLEL" "" "SOURCES;DEPS;RESOURCES;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/engine ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE QIL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             QIL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(ARG_RESOURCES)
    qil_embed_resources(${name} FILES ${ARG_RESOURCES})
  endif()
  _qil_common(${name})
  if(QIL_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON
                                             UNITY_BUILD_BATCH_SIZE ${QIL_UNITY_BATCH})
  endif()
  set(labels unit)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  # Tests on a real display drive it with synthetic input: they run alone unless marked
  # PARALLEL, for tests that wait on frames and states, never on time, and so pass beside
  # others on a loaded machine.
  set(serial FALSE)
  if("system" IN_LIST labels AND NOT ARG_PARALLEL)
    set(serial TRUE)
  endif()
  # Tests on a real display spend their time in the programs they start: each case is a CTest
  # test of its own, so that they spread over the cores.
  if("system" IN_LIST labels)
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                         PROPERTIES LABELS "${labels}" RUN_SERIAL ${serial}
                         DISCOVERY_TIMEOUT 60)
    return()
  endif()
  # Every other test suite is one CTest test, "Suite.*": its cases run in one process, so the
  # sanitizers' start-up, the libraries' loading and the fixtures' engines are paid once per
  # suite, not once per case. The suites are read from the executable once it is linked.
  set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  string(REPLACE ";" "," label_list "${labels}")
  add_custom_command(TARGET ${name} POST_BUILD BYPRODUCTS "${suites_file}"
    COMMAND "${CMAKE_COMMAND}" -D "EXECUTABLE=$<TARGET_FILE:${name}>"
            -D "WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}" -D "CTEST_FILE=${suites_file}"
            -D "LABELS=${label_list}" -D "SERIAL=${serial}" -D TIMEOUT=60
            -P "${QIL_TEST_SUITES_SCRIPT}"
    VERBATIM)
  file(WRITE "${include_file}"
       "if(EXISTS [==[${suites_file}]==])\n"
       "  include([==[${suites_file}]==])\n"
       "else()\n"
       "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# qil_fuzz_target(NAME SOURCES files... [DEPS targets...] [DEFINES definitions...]
#                 [SEEDS folder])
# A libFuzzer target fuzz_NAME of a parser of outside files; SEEDS (default fuzz/seeds/NAME,
# relative to the calling folder) holds its starting inputs. The executable exists only in the
# clang tree configured with -DQIL_FUZZ=ON, which tests/fuzz/run-fuzz.sh makes once for every
# target (the ctest "fuzz_tree", target fuzz_all); the test tree runs it for a few seconds as
# the ctest "fuzz_NAME" (label fuzz; QIL_FUZZ_SECONDS for longer runs).
function(qil_fuzz_target name)
  cmake_parse_arguments(ARG "" "SEEDS" "SOURCES;DEPS;DEFINES" ${ARGN})
  if(NOT ARG_SEEDS)
    set(ARG_SEEDS fuzz/seeds/${name})
  endif()
  get_filename_component(seeds "${ARG_SEEDS}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(QIL_FUZZ)
    add_executable(fuzz_${name} ${ARG_SOURCES})
    target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/engine)
    target_compile_definitions(fuzz_${name} PRIVATE ${ARG_DEFINES})
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    if(NOT TARGET fuzz_all)
      add_custom_target(fuzz_all)
    endif()
    add_dependencies(fuzz_all fuzz_${name})
    # The runner finds each target's executable and seeds here.
    file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/fuzz-targets/${name}"
         CONTENT "$<TARGET_FILE:fuzz_${name}>\n${seeds}\n")
    return()
  endif()
  find_program(QIL_CLANGXX clang++)
  if(NOT QIL_CLANGXX OR NOT QIL_BUILD_TESTS)
    return()
  endif()
  set(runner ${PROJECT_SOURCE_DIR}/tests/fuzz/run-fuzz.sh)
  set(dir ${PROJECT_BINARY_DIR}/fuzz)
  get_property(have_tree GLOBAL PROPERTY QIL_FUZZ_TREE_TEST)
  if(NOT have_tree)
    set_property(GLOBAL PROPERTY QIL_FUZZ_TREE_TEST TRUE)
    add_test(NAME fuzz_tree COMMAND bash ${runner} build ${PROJECT_SOURCE_DIR} ${dir})
    set_tests_properties(fuzz_tree PROPERTIES LABELS fuzz SKIP_RETURN_CODE 77 TIMEOUT 1800
                                              FIXTURES_SETUP qil_fuzz_tree)
  endif()
  add_test(NAME fuzz_${name} COMMAND bash ${runner} run ${dir} ${name} ${seeds})
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz SKIP_RETURN_CODE 77 TIMEOUT 600
                                               FIXTURES_REQUIRED qil_fuzz_tree)
endfunction()
