# Installs the build tree into a scratch prefix, then builds and runs a program
# against it through find_package and through pkg-config.
set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")

execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/consumer"
                        "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
                        "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "find_package(vorlix) failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${WORK_DIR}/consumer" RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "building against the installed package failed")
endif()
execute_process(COMMAND "${WORK_DIR}/consumer/consumer" RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc OR NOT out STREQUAL "ok\n")
  message(FATAL_ERROR "consumer failed: ${rc} ${out}")
endif()

file(GLOB_RECURSE pcfile "${prefix}/*/vorlix.pc")
get_filename_component(pcdir "${pcfile}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} "${pcdir}")
execute_process(COMMAND pkg-config --cflags --libs vorlix OUTPUT_VARIABLE flags RESULT_VARIABLE rc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(rc)
  message(FATAL_ERROR "pkg-config does not know vorlix")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(cxxflags UNIX_COMMAND "${CXX_FLAGS}")
execute_process(COMMAND "${CXX_COMPILER}" -std=c++17 ${cxxflags} "${SOURCE_DIR}/main.cpp" -o "${WORK_DIR}/pc-consumer" ${flags}
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "building with the pkg-config flags failed")
endif()

# The scratch prefix holds a copy of the library; a failed check leaves it for a look.
file(REMOVE_RECURSE "${WORK_DIR}")
