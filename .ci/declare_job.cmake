# SPDX-License-Identifier: MIT
# job(NAME LIMIT SECONDS [PROCESSORS N] [COST C] [ROOT] [SKIPS_WHEN REASON]
#     [LABELS ...] [NEEDS FIXTURE...] [MAKES FIXTURE...] [ENDS FIXTURE...]
#     COMMAND ...): the command runs in the source tree under .ci/run_job,
# which gives it its time limit, ends it on CI's interrupt and puts the
# commit under test where the command says ${COMMIT}.  It keeps PROCESSORS
# processors busy (default 1; 0 for a job that mostly waits).  ctest starts
# jobs of higher COST first: those that head a long chain.  A job that ENDS
# a fixture runs after each job that NEEDS it.  The label of a job is its
# name up to the first slash, and LABELS.
# A job passes or fails by its exit status.  It skips only where its output
# ends with the line "ci: skipped: REASON" and REASON is one that it
# declares: SKIPS_WHEN, a regular expression, or for a ROOT job run by
# another user, needing root.
set(COMMIT @commit@)
# The processors that the jobs share, a ctest resource.
if(DEFINED ENV{CI_PROCESSORS})
  set(ci_processors $ENV{CI_PROCESSORS})
else()
  execute_process(COMMAND nproc OUTPUT_VARIABLE ci_processors OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/resources.json
     "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"processors\": [{\"id\": \"all\", \"slots\": ${ci_processors}}]}]}\n")
set(CTEST_RESOURCE_SPEC_FILE ${CMAKE_CURRENT_BINARY_DIR}/resources.json)
function(job name)
  cmake_parse_arguments(PARSE_ARGV 1 job "ROOT" "LIMIT;PROCESSORS;COST;SKIPS_WHEN" "LABELS;NEEDS;MAKES;ENDS;COMMAND")
  add_test(NAME ${name} COMMAND bash ${top}/.ci/run_job ${job_LIMIT} ${job_COMMAND} WORKING_DIRECTORY ${top})
  string(REGEX REPLACE "/.*" "" group ${name})
  math(EXPR ctest_limit "${job_LIMIT} + 60")
  set(environment CI_JOB=${name})
  set(reasons "")
  if(job_ROOT)
    list(APPEND environment CI_JOB_NEEDS_ROOT=1)
    list(APPEND job_LABELS root)
    # (its ";" is any character here: a CMake list would split at it)
    list(APPEND reasons "needs root. as root, run: ")
  endif()
  if(DEFINED job_SKIPS_WHEN)
    list(APPEND reasons "${job_SKIPS_WHEN}")
  endif()
  if(reasons)
    list(JOIN reasons "|" reasons)
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "(^|\n)ci: skipped: (${reasons})[^\n]*\n?$")
  endif()
  if(NOT DEFINED job_PROCESSORS)
    set(job_PROCESSORS 1)
  endif()
  if(job_PROCESSORS GREATER ci_processors)
    set(job_PROCESSORS ${ci_processors})
  endif()
  if(job_PROCESSORS GREATER 0)
    set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS "processors:${job_PROCESSORS}")
  endif()
  list(APPEND environment CI_JOB_PROCESSORS=${job_PROCESSORS})
  if(DEFINED ENV{CI_RELEASES})
    list(APPEND environment CI_RELEASES=$ENV{CI_RELEASES})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ctest_limit} LABELS "${group};${job_LABELS}"
                       ENVIRONMENT "${environment}" FIXTURES_REQUIRED "${job_NEEDS}" FIXTURES_SETUP "${job_MAKES}"
                       FIXTURES_CLEANUP "${job_ENDS}")
  if(DEFINED job_COST)
    set_tests_properties(${name} PROPERTIES COST ${job_COST})
  endif()
endfunction()
