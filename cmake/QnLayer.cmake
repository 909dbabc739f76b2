# qn_layer(NAME [DEPS targets...])
# One static library per layer, built from every .cpp under the calling folder except the
# platform's fake/ backends (those go into test-only libraries). A layer without sources yet is an
# INTERFACE library so that its dependants can already name it.
function(qn_layer name)
  cmake_parse_arguments(L "" "" "DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(ex IN LISTS L_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(srcs)
    add_library(qn_${name} STATIC ${srcs})
    target_include_directories(qn_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(qn_${name} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
  else()
    add_library(qn_${name} INTERFACE)
    target_include_directories(qn_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(qn_${name} INTERFACE ${L_DEPS})
  endif()
endfunction()

# Each test's time-out in CTest: 300 s, stretched by QN_TEST_TIME_SCALE as it is when the build is
# configured (rounded up), like the deadlines the tests wait with (tests/support/deadline.h).
set(QN_TEST_TIMEOUT 300)
if(DEFINED ENV{QN_TEST_TIME_SCALE} AND "$ENV{QN_TEST_TIME_SCALE}" MATCHES "^([0-9]+)(\\.[0-9]*)?$")
  set(qn_scale ${CMAKE_MATCH_1})
  if("${CMAKE_MATCH_2}" MATCHES "[1-9]")
    math(EXPR qn_scale "${qn_scale} + 1")
  endif()
  if(qn_scale GREATER 1 AND qn_scale LESS_EQUAL 1000)
    math(EXPR QN_TEST_TIMEOUT "300 * ${qn_scale}")
  endif()
endif()

# qn_tests(NAME [DEPS targets...] [LINUX])
# One test executable per folder under tests/, registered test by test with CTest. The tests of a
# folder that drive a Linux backend (real X, D-Bus, sound server or sockets) sit in its linux/
# subfolder and make a second executable, qn_NAME_linux_tests, the only one of the folder that links
# qn_platform_linux; LINUX makes the whole folder one such executable (the backends' own tests).
function(qn_tests name)
  cmake_parse_arguments(T "LINUX" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  set(linux_srcs ${srcs})
  if(T_LINUX)
    set(srcs "")
  else()
    list(FILTER srcs EXCLUDE REGEX "/${name}/linux/")
    list(FILTER linux_srcs INCLUDE REGEX "/${name}/linux/")
  endif()
  if(srcs)
    qn_test_executable(qn_${name}_tests "${srcs}" ${T_DEPS})
  endif()
  if(linux_srcs)
    set(target qn_${name}_linux_tests)
    if(T_LINUX)
      set(target qn_${name}_tests)
    endif()
    qn_test_executable(${target} "${linux_srcs}" ${T_DEPS} qn_platform_linux)
    # Beside the folder's own helpers.
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  endif()
endfunction()

function(qn_test_executable target srcs)
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE ${ARGN} qn_test_support GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE QN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                             QN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${QN_TEST_TIMEOUT})
endfunction()
