# Build helpers shared by every folder.

if(KB70_SANITIZE STREQUAL "address")
  # float-cast-overflow is not part of GCC's "undefined" group.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(KB70_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT KB70_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KB70_SANITIZE must be empty, address or thread")
endif()

if(KB70_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KB70_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # Coverage feedback from all of our code; the fuzz targets link libFuzzer itself.
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()

# Warnings on our own targets only; dependencies come in as SYSTEM includes.
# Warnings become errors only when KB70_WERROR is on (our scripts and CI turn it
# on; a user's or a packager's build keeps them as warnings).
function(kb70_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow)
  if(KB70_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Splits "PUBLIC a b PRIVATE c" style dependency lists for the module functions.
macro(kb70_parse_module prefix)
  cmake_parse_arguments(${prefix} "" "NAME" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(${prefix}_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kb70 module ${${prefix}_NAME}: unknown arguments ${${prefix}_UNPARSED_ARGUMENTS}")
  endif()
endmacro()

# kb70_module(NAME <name> SOURCES ... [PUBLIC <libs>...] [PRIVATE <libs>...])
# One core module: the library kb70_<name> with src/ as its include root.
# PUBLIC lists the libraries its own headers include, PRIVATE those only its
# sources include (scripts/check_layers.py keeps these lists exact). Core
# modules use the standard library and QtCore at most: a widget, GUI or
# print library here is a configuration error. A module without sources
# (headers only) becomes an INTERFACE library.
function(kb70_module)
  kb70_parse_module(M ${ARGN})
  foreach(dep IN LISTS M_PUBLIC M_PRIVATE)
    if(dep MATCHES "^Qt6?::" AND NOT dep MATCHES "^Qt6?::Core$")
      message(FATAL_ERROR "core module kb70_${M_NAME} may not use ${dep}: widgets belong to src/gui")
    endif()
    if(dep STREQUAL "kb70_gui")
      message(FATAL_ERROR "core module kb70_${M_NAME} may not depend on kb70_gui")
    endif()
  endforeach()
  set(compiled ${M_SOURCES})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(NOT compiled)
    add_library(kb70_${M_NAME} INTERFACE ${M_SOURCES})
    target_include_directories(kb70_${M_NAME} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kb70_${M_NAME} INTERFACE ${M_PUBLIC})
    return()
  endif()
  add_library(kb70_${M_NAME} STATIC ${M_SOURCES})
  target_include_directories(kb70_${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kb70_${M_NAME} PUBLIC Qt6::Core Threads::Threads ${M_PUBLIC} PRIVATE ${M_PRIVATE})
  set_target_properties(kb70_${M_NAME} PROPERTIES AUTOMOC ON)
  kb70_warnings(kb70_${M_NAME})
endfunction()

# kb70_gui_module(NAME <name> SOURCES ... [PUBLIC <libs>...] [PRIVATE <libs>...])
# The widget library: the only one that links Qt Widgets and Qt PrintSupport.
function(kb70_gui_module)
  kb70_parse_module(M ${ARGN})
  add_library(kb70_${M_NAME} STATIC ${M_SOURCES})
  target_include_directories(kb70_${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kb70_${M_NAME} PUBLIC Qt6::Widgets Qt6::PrintSupport ${M_PUBLIC} PRIVATE ${M_PRIVATE})
  set_target_properties(kb70_${M_NAME} PROPERTIES AUTOMOC ON AUTORCC ON AUTOUIC ON)
  kb70_warnings(kb70_${M_NAME})
  if(KB70_PCH)
    target_precompile_headers(kb70_${M_NAME} PRIVATE ${KB70_PCH_STD} ${KB70_PCH_QT_CORE} ${KB70_PCH_QT_WIDGETS})
    kb70_pch_flags(kb70_${M_NAME})
  endif()
endfunction()

# Precompiled headers (KB70_PCH): the Qt and GoogleTest headers that nearly
# every file of the widget library and of the tests includes are parsed once
# per build directory instead of once per file. The widget library has its
# own; the tests share two, each made by a small donor library that links what
# its tests link (REUSE_FROM needs the same flags and definitions): one for the
# tests of the widget library, one for all others. A source still includes
# what it uses: scripts/check_layers.py reads the #include lines, and the -O3
# build of scripts/test.sh builds without precompiled headers, so a missing
# include fails there. A header that does not fit a target (a definition that
# differs) is reported by -Winvalid-pch and parsed as text instead, as a
# warning only. ccache caches the files that use one only with
# CCACHE_SLOPPINESS=pch_defines,time_macros (scripts/build.sh sets it).
set(KB70_PCH_QT_CORE
    <QByteArray> <QCoreApplication> <QDir> <QFile> <QFileInfo> <QObject> <QProcess> <QSettings>
    <QStandardPaths> <QString> <QStringList> <QTemporaryDir> <QTimer>)
set(KB70_PCH_QT_WIDGETS
    <QApplication> <QCheckBox> <QComboBox> <QDialog> <QDialogButtonBox> <QEvent> <QFileDialog> <QGridLayout>
    <QGroupBox> <QHBoxLayout> <QLabel> <QLineEdit> <QMessageBox> <QMouseEvent> <QPainter> <QPushButton>
    <QStyle> <QVBoxLayout> <QWidget>)
set(KB70_PCH_STD
    <algorithm> <array> <chrono> <cstdint> <functional> <memory> <optional> <string> <string_view> <vector>)
set(KB70_PCH_TESTS <gtest/gtest.h> <atomic> <filesystem> <mutex> <thread>)

# The precompiled header of a test: made once by the donor of its kind, which
# is created with the first test of that kind.
function(kb70_test_pch target gui)
  if(NOT KB70_PCH)
    return()
  endif()
  if(gui)
    set(donor kb70_pch_gui_tests)
  else()
    set(donor kb70_pch_tests)
  endif()
  if(NOT TARGET ${donor})
    set(source ${CMAKE_BINARY_DIR}/${donor}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header's donor: nothing of its own.\n")
    add_library(${donor} OBJECT ${source})
    set(headers ${KB70_PCH_STD} ${KB70_PCH_TESTS} ${KB70_PCH_QT_CORE})
    if(gui)
      target_link_libraries(${donor} PRIVATE kb70_gui GTest::gtest)
      list(APPEND headers ${KB70_PCH_QT_WIDGETS})
    else()
      target_link_libraries(${donor} PRIVATE Qt6::Core Threads::Threads GTest::gtest)
    endif()
    kb70_pch_flags(${donor})
    kb70_test_flags(${donor})
    target_precompile_headers(${donor} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${donor})
  kb70_pch_flags(${target})
endfunction()

# A header that does not fit is parsed as text: a warning, not an error.
function(kb70_pch_flags target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-error=invalid-pch)
  endif()
endfunction()

# The warnings of a test executable.
function(kb70_test_flags target)
  kb70_warnings(${target})
  # GCC 12 at -O2/-O3 takes the inlined `"text" + std::string(...)` for an
  # overlapping copy and warns with -Wrestrict (GCC bug 105651, fixed in 13).
  # The tests build strings that way all over; the product code keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# kb70_test(NAME <name> SOURCES ... [LIBS ...] [LABELS ...])
# One GoogleTest executable; every test case becomes a CTest test.
function(kb70_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON)
  kb70_test_flags(${T_NAME})
  set(gui FALSE)
  if("kb70_gui" IN_LIST T_LIBS)
    set(gui TRUE)
  endif()
  kb70_test_pch(${T_NAME} ${gui})
  include(GoogleTest)
  # CTest test names are "<exe>.<Suite>.<Test>", so `ctest -R '^<exe>\.'` selects one
  # executable. A CTest label list cannot pass through test discovery, so a suite
  # carries one label: the one given (`threads` for the suites that ThreadSanitizer
  # runs again), or else its executable's name.
  set(label ${T_NAME})
  if(T_LABELS)
    list(GET T_LABELS 0 label)
  endif()
  # `threads_tests` builds only the suites that ThreadSanitizer runs again.
  if(label STREQUAL "threads")
    if(NOT TARGET threads_tests)
      add_custom_target(threads_tests)
    endif()
    add_dependencies(threads_tests ${T_NAME})
  endif()
  gtest_discover_tests(${T_NAME}
    TEST_PREFIX "${T_NAME}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    PROPERTIES LABELS "${label}" TIMEOUT 120
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# kb70_bench(NAME <name> SOURCES ... [LIBS ...])
function(kb70_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_include_directories(${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tools)
  kb70_warnings(${B_NAME})
endfunction()
