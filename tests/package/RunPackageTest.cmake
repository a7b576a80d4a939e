# cmake -P script: BUILD_DIR (a built tree), HOST_SOURCE_DIR, WORK_DIR, GENERATOR, SANITIZE_FLAGS.
function(run_step description)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${description} failed (${result}):\n${output}")
  endif()
  message(STATUS "${description}: done")
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run_step("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(installed lib/libkrostream.so lib/libkrohost.so lib/libvoz.so
                  lib/cmake/krostream/krostreamConfig.cmake include/krostream/KRO3DStreamingViewer.h)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "the package lacks ${installed}")
  endif()
endforeach()
# Only the public headers: the library's own stay inside it.
file(GLOB_RECURSE leaked RELATIVE ${prefix}/include/krostream ${prefix}/include/krostream/viewer/*
     ${prefix}/include/krostream/frames/*)
if(leaked)
  message(FATAL_ERROR "private headers installed: ${leaked}")
endif()

run_step("configure the host" ${CMAKE_COMMAND} -S ${HOST_SOURCE_DIR} -B ${WORK_DIR}/host -G
         ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_CXX_FLAGS=${SANITIZE_FLAGS}"
         "-DCMAKE_EXE_LINKER_FLAGS=${SANITIZE_FLAGS}")
run_step("build the host" ${CMAKE_COMMAND} --build ${WORK_DIR}/host)
run_step("run the host" ${WORK_DIR}/host/tiny_host)
