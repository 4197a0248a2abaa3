# kobarun-bench on roots that do not hold what the "small" preset makes: each is refused (exit status 3)
# with a message naming what is wrong, before anything is measured.
# Run with -DBENCH=<kobarun-bench> -DWORK=<scratch folder>.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/empty" "${WORK}/small" "${WORK}/padded")
# An empty data file, as a generator that left its reports in a journal made it.
file(WRITE "${WORK}/small/data.json" "{\"reports\": [], \"sites\": [], \"employees\": []}\n")
# A data file of the preset's size that holds no report.
string(REPEAT " " 1000000 padding)
file(WRITE "${WORK}/padded/data.json" "{\"reports\": [], \"sites\": [], \"employees\": []}\n")
foreach(megabyte RANGE 1 85)
  file(APPEND "${WORK}/padded/data.json" "${padding}")
endforeach()

function(expect_refused what)
  execute_process(COMMAND "${BENCH}" ${ARGN} --only pdf RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 3)
    message(FATAL_ERROR "kobarun-bench ${ARGN}: exit status ${code}, 3 expected\n${out}\n${err}")
  endif()
  string(FIND "${err}" "${what}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "kobarun-bench ${ARGN}: the message does not say \"${what}\"\n${err}")
  endif()
  string(FIND "${out}" "daily report PDF" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "kobarun-bench ${ARGN}: measured although refused\n${out}")
  endif()
endfunction()

expect_refused("it has no data.json" "${WORK}/empty" --preset small)
expect_refused("its data.json is 0 MB, the preset makes 80 to 130 MB" "${WORK}/small")
expect_refused("it loads with 0 reports, the preset makes 450 to 550" "${WORK}/padded" --preset small)
expect_refused("its data.json is 0 MB" "${WORK}/padded" --preset small --small "${WORK}/small")
file(REMOVE_RECURSE "${WORK}")
