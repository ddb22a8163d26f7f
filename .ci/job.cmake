# SPDX-License-Identifier: MIT
# job(NAME LIMIT SECONDS [PROCESSORS N] [FIRST] [ROOT] [LABELS ...]
#     [NEEDS FIXTURE...] [MAKES FIXTURE] COMMAND ...): the command runs in
# the source tree under .ci/job, which gives it its time limit, ends it on
# CI's interrupt and puts the commit under test where the command says
# ${COMMIT}.  A FIRST job starts before the others: it heads a long chain.
# A ROOT job needs root, and skips for anyone else, saying how to run it.
# The label of a job is its name up to the first slash, and LABELS.
set(COMMIT @commit@)
function(job name)
  cmake_parse_arguments(PARSE_ARGV 1 job "FIRST;ROOT" "LIMIT;PROCESSORS;MAKES" "LABELS;NEEDS;COMMAND")
  add_test(NAME ${name} COMMAND bash ${top}/.ci/job ${job_LIMIT} ${job_COMMAND} WORKING_DIRECTORY ${top})
  string(REGEX REPLACE "/.*" "" group ${name})
  math(EXPR ctest_limit "${job_LIMIT} + 60")
  set(environment CI_JOB=${name})
  if(job_ROOT)
    list(APPEND environment CI_JOB_NEEDS_ROOT=1)
    list(APPEND job_LABELS root)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ctest_limit} LABELS "${group};${job_LABELS}"
                       ENVIRONMENT "${environment}" SKIP_RETURN_CODE 77)
  if(job_PROCESSORS)
    set_tests_properties(${name} PROPERTIES PROCESSORS ${job_PROCESSORS})
  endif()
  if(job_NEEDS)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${job_NEEDS}")
  endif()
  if(job_MAKES)
    set_tests_properties(${name} PROPERTIES FIXTURES_SETUP ${job_MAKES})
  endif()
  if(job_FIRST)
    set_tests_properties(${name} PROPERTIES COST 1000)
  endif()
endfunction()
