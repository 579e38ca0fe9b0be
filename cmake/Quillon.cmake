# Build helpers shared by every folder: one function per kind of target.

set(QIL_WARNINGS -Wall -Wextra)
if(QIL_WERROR)
  list(APPEND QIL_WARNINGS -Werror)
endif()

function(_qil_common target)
  target_compile_options(${target} PRIVATE ${QIL_WARNINGS})
  if(QIL_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
endfunction()

# qil_library(NAME SOURCES files... [DEPS targets...] [PKG pkg-config modules...])
# A static library whose public include root is engine/ (so "text/String.hpp").
function(qil_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS;PKG" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/engine)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  foreach(pkg IN LISTS ARG_PKG)
    string(MAKE_C_IDENTIFIER "${pkg}" pkg_id)
    if(NOT TARGET PkgConfig::${pkg_id})
      pkg_check_modules(${pkg_id} REQUIRED IMPORTED_TARGET GLOBAL ${pkg})
    endif()
    target_link_libraries(${name} PRIVATE PkgConfig::${pkg_id})
  endforeach()
  _qil_common(${name})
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
# A GoogleTest executable; every test case is registered with CTest. PARALLEL: tests on a
# real display that wait on states and frames, not on time, and so run beside others.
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
  set(labels unit)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  # Tests on a real display drive it with synthetic input and timing: they run alone, so a
  # loaded machine cannot starve them (the editor can still hang at start-up under load).
  # PARALLEL marks the tests that wait on frames and states and will run beside others.
  set(serial FALSE)
  if("system" IN_LIST labels)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES LABELS "${labels}" RUN_SERIAL ${serial}
                       DISCOVERY_TIMEOUT 60)
endfunction()
