# SPDX-License-Identifier: MIT
# job(NAME LIMIT SECONDS [PROCESSORS N] [COST C] [ROOT] [SKIPS_WHEN REASON] [FAILS_WHEN LINE] [LABELS ...]
#     [NEEDS FIXTURE...] [MAKES FIXTURE] COMMAND ...): the command runs in
# the source tree under .ci/run_job, which gives it its time limit, ends it on
# CI's interrupt and puts the commit under test where the command says
# ${COMMIT}.  It keeps PROCESSORS processors busy (default 1; 0 for a job
# that mostly waits).  ctest starts jobs of higher COST first: those that
# head a long chain.
# The label of a job is its name up to the first slash, and LABELS.
# A ROOT job needs root, and skips for anyone else, saying how to run it.
# ctest judges each job: passed or failed, or skipped where its output
# ends with the line "ci: skipped: REASON" and REASON is one that the job
# declares (SKIPS_WHEN, a regular expression; a ROOT job's, needing root).
# FAILED_LINE, the verdict of a failed CI, is the FAIL_REGULAR_EXPRESSION
# of the jobs that run a CI within them (the bare machines'): it fails
# them whatever their status.
set(FAILED_LINE "(^|\n)(ci: [0-9]+ passed, [1-9][0-9]* failed|ci: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped, [0-9]+ not run)")
# Where a tool's verdict is printed, a failed one fails the job whatever
# its status (FAILS_WHEN): piuparts' and autopkgtest's.
set(PIUPARTS_FAILED "(^|\n)[0-9ms.]+ ERROR: ")
set(AUTOPKGTEST_FAILED "(^|\n)[a-z0-9.+-]+ +(FAIL|SKIP|FLAKY)")
set(COMMIT @commit@)
# The processors that the jobs share, CI_PROCESSORS or all of this machine's
# that this process may use, in the resource file that ctest reads.
if(DEFINED ENV{CI_PROCESSORS})
  set(ci_processors $ENV{CI_PROCESSORS})
else()
  execute_process(COMMAND nproc OUTPUT_VARIABLE ci_processors OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/resources.json
     "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"processors\": [{\"id\": \"all\", \"slots\": ${ci_processors}}]}]}\n")
set(CTEST_RESOURCE_SPEC_FILE ${CMAKE_CURRENT_BINARY_DIR}/resources.json)
function(job name)
  cmake_parse_arguments(PARSE_ARGV 1 job "ROOT" "LIMIT;PROCESSORS;MAKES;COST;SKIPS_WHEN;FAILS_WHEN" "LABELS;NEEDS;COMMAND")
  add_test(NAME ${name} COMMAND bash ${top}/.ci/run_job ${job_LIMIT} ${job_COMMAND} WORKING_DIRECTORY ${top})
  string(REGEX REPLACE "/.*" "" group ${name})
  math(EXPR ctest_limit "${job_LIMIT} + 60")
  set(environment CI_JOB=${name})
  if(job_ROOT)
    list(APPEND environment CI_JOB_NEEDS_ROOT=1)
    list(APPEND job_LABELS root)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ctest_limit} LABELS "${group};${job_LABELS}")
  # A skip is the job's last line, for a reason it declares; an exit
  # status alone (77) fails, and so does a skip for another reason.
  set(reasons "")
  if(job_ROOT)
    # (its ";" is any character here: a CMake list would split at it)
    list(APPEND reasons "needs root. as root, run: ")
  endif()
  if(DEFINED job_SKIPS_WHEN)
    list(APPEND reasons "${job_SKIPS_WHEN}")
  endif()
  if(DEFINED job_FAILS_WHEN)
    set_tests_properties(${name} PROPERTIES FAIL_REGULAR_EXPRESSION "${job_FAILS_WHEN}")
  endif()
  if(reasons)
    list(JOIN reasons "|" reasons)
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "(^|\n)ci: skipped: (${reasons})[^\n]*\n?$")
  endif()
  # The processors it keeps busy are a resource of their own (ci_processors
  # of them, resources.json), apart from ctest -j, which counts jobs: a job
  # that waits on the archive holds none.  No job asks for more than there are.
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
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
  if(job_NEEDS)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${job_NEEDS}")
  endif()
  if(job_MAKES)
    set_tests_properties(${name} PROPERTIES FIXTURES_SETUP ${job_MAKES})
  endif()
  if(DEFINED job_COST)
    set_tests_properties(${name} PROPERTIES COST ${job_COST})
  endif()
endfunction()
