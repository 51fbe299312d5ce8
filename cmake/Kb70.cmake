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

# Warnings on our own targets only; dependencies come in as SYSTEM includes.
function(kb70_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Werror)
endfunction()

# kb70_module(NAME <name> SOURCES ... [DEPS ...])
# One core module: a static library kb70_<name> with src/ as its include root.
# Core modules use the standard library and QtCore at most.
function(kb70_module)
  cmake_parse_arguments(M "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_library(kb70_${M_NAME} STATIC ${M_SOURCES})
  target_include_directories(kb70_${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kb70_${M_NAME} PUBLIC Qt6::Core Threads::Threads ${M_DEPS})
  set_target_properties(kb70_${M_NAME} PROPERTIES AUTOMOC ON)
  kb70_warnings(kb70_${M_NAME})
endfunction()

# kb70_test(NAME <name> SOURCES ... [LIBS ...] [LABELS ...])
# One GoogleTest executable; every test case becomes a CTest test.
function(kb70_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON)
  kb70_warnings(${T_NAME})
  include(GoogleTest)
  # CTest test names are "<exe>.<Suite>.<Test>", so `ctest -R '^<exe>\.'` selects one
  # executable. A CTest label list cannot pass through test discovery, so a suite
  # carries one label: the one given (`threads` for the suites that ThreadSanitizer
  # runs again), or else its executable's name.
  set(label ${T_NAME})
  if(T_LABELS)
    list(GET T_LABELS 0 label)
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
