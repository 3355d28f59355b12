# A build from a folder of the unit's images, end to end: this build's images,
# copied unchanged into a folder, configure the project with HALVEX_IMAGE_DIR,
# pass the check and are embedded as they are, and the build says it carries
# the unit's firmware; then a wrong file stops the build with the check's
# lines. Only the images and a probe are built.
#
# cmake -DSOURCE_DIR=... -DWORK_DIR=... -DIMAGES=<folder of this build's images>
#       -DGENERATOR=... -DCXX=... -DCC=... [-DLAUNCHER=...] -P supplied_build.cmake
file(REMOVE_RECURSE ${WORK_DIR})
set(folder ${WORK_DIR}/images)
set(build ${WORK_DIR}/build)
set(bound ${WORK_DIR}/bound)
file(MAKE_DIRECTORY ${folder} ${bound})
set(files section0.bin fpga.bin rx.bin tx.bin ntx.bin)
foreach(file IN LISTS files)
  file(COPY_FILE ${IMAGES}/${file} ${folder}/${file})
endforeach()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(code ${code} PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  message(STATUS "${what}: exit ${code}")
endfunction()

set(launcher "")
if(LAUNCHER)
  set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER})
endif()
run("configure" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC} ${launcher}
    -DHALVEX_WERROR=ON -DHALVEX_IMAGE_DIR=${folder})
if(NOT code EQUAL 0)
  message(FATAL_ERROR "configure failed:\n${out}")
endif()

run("build" ${CMAKE_COMMAND} --build ${build} --target image_set_probe -j 2)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "a sound folder of images did not build:\n${out}")
endif()
run("probe" ${build}/bin/image_set_probe ${bound})
if(NOT out STREQUAL "images: the unit's firmware\n")
  message(FATAL_ERROR "the build does not say it carries the unit's firmware: ${out}")
endif()
foreach(file IN LISTS files)
  file(SHA256 ${folder}/${file} given)
  file(SHA256 ${bound}/${file} embedded)
  if(NOT given STREQUAL embedded)
    message(FATAL_ERROR "${file} was not embedded as given")
  endif()
endforeach()

# The tx image under rx's name: container and length as they should be, but
# not rx's version bytes nor its sum.
file(COPY_FILE ${folder}/tx.bin ${folder}/rx.bin)
file(TOUCH ${folder}/rx.bin)
run("build with tx.bin as rx.bin" ${CMAKE_COMMAND} --build ${build} --target image_set_probe)
if(code EQUAL 0)
  message(FATAL_ERROR "the build took a wrong rx.bin:\n${out}")
endif()
foreach(line
    "check_images: rx.bin: version at 0xDE16: found 01 00 09 00, expected 01 00 21 00"
    "check_images: rx.bin: reference sum of the bytes from 0x0: found 0x029C29F6, expected 0x024A076D")
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no line '${line}' in:\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
