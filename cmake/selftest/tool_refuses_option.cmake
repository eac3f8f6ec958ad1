# Runs TOOL --help OUT in an empty folder WORK: the tool must exit 2, print a
# usage line and leave the folder empty.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${TOOL}" --help out WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_VARIABLE out)
file(GLOB left "${WORK}/*")
file(REMOVE_RECURSE "${WORK}")
if(NOT status EQUAL 2)
  message(FATAL_ERROR "${TOOL} --help: exit ${status}, expected 2")
endif()
if(NOT err MATCHES "usage: ")
  message(FATAL_ERROR "${TOOL} --help: no usage line (${err})")
endif()
if(left)
  message(FATAL_ERROR "${TOOL} --help: left ${left}")
endif()
