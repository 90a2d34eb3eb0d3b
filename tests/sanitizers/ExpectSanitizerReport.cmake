# Runs a canary that must end in a sanitizer report and passes only when it does:
#   cmake -DCANARY=<program> -DSLOTS=<slot|...> -DEXPECT=<text|...> -DSUPPRESSIONS=<file>
#         -P ExpectSanitizerReport.cmake
# The program must fail, and its output must hold every EXPECT text. The suppressions are
# those of LSAN_OPTIONS when it names a file, so the canary sees what the rest of the run
# sees; otherwise SUPPRESSIONS.
foreach(required CANARY SLOTS EXPECT SUPPRESSIONS)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "ExpectSanitizerReport: ${required} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" SLOTS "${SLOTS}")
string(REPLACE "|" ";" EXPECT "${EXPECT}")

set(lsan_options "$ENV{LSAN_OPTIONS}")
if(NOT lsan_options MATCHES "(^|:)suppressions=")
  string(PREPEND lsan_options "suppressions=${SUPPRESSIONS}:")
endif()
set(ENV{LSAN_OPTIONS} "${lsan_options}")
# Whatever else the run sets, a leak must be looked for.
set(asan_options "$ENV{ASAN_OPTIONS}")
if(asan_options)
  string(APPEND asan_options ":")
endif()
set(ENV{ASAN_OPTIONS} "${asan_options}detect_leaks=1")
message(STATUS "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}")
message(STATUS "LSAN_OPTIONS=$ENV{LSAN_OPTIONS}")

# QtTest's crash handler would catch the sanitizer's abort and bury the report.
execute_process(COMMAND "${CANARY}" -nocrashhandler ${SLOTS}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")

set(missing "")
foreach(text IN LISTS EXPECT)
  string(FIND "${output}" "${text}" at)
  if(at EQUAL -1)
    list(APPEND missing "${text}")
  endif()
endforeach()
if(result EQUAL 0)
  list(APPEND missing "a failing exit status")
endif()
if(missing)
  list(JOIN missing "\n  " missing)
  message(FATAL_ERROR "The sanitizer did not report the canary's fault (exit status ${result}); missing:\n  ${missing}")
endif()
message(STATUS "Reported as expected (exit status ${result})")
