# Runs PROBE, a suite whose second class aborts, and fails unless it died at once reporting the
# crash with a stack (our handler, or AddressSanitizer's in the sanitizer build).
execute_process(COMMAND "${PROBE}" RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err
                TIMEOUT 60)
message("${out}${err}")
if(result EQUAL 0 OR result MATCHES "timeout")
  message(FATAL_ERROR "the crashing suite did not end with a failure: ${result}")
endif()
if(NOT err MATCHES "FATAL: signal 6 in aborts\nStack:\n" AND NOT err MATCHES "AddressSanitizer: ABRT")
  message(FATAL_ERROR "no crash report with a stack on standard error")
endif()
if(NOT out MATCHES "PASS   : FirstClassPasses::passes")
  message(FATAL_ERROR "the first class did not run")
endif()
