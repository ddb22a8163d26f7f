# SPDX-License-Identifier: MIT
# The release is made in one place, the newest entry of packaging/changelog:
# its version is the project's, and its date stamps the man page and the
# packages' files when SOURCE_DATE_EPOCH is unset, as Debian derives it from
# its changelog.  Sets EXPSUM_CHANGELOG_VERSION, EXPSUM_RELEASE_EPOCH and
# EXPSUM_RELEASE_DATE (YYYY-MM-DD).

function(expsum_read_changelog file)
  file(STRINGS "${file}" lines)
  list(GET lines 0 heading)
  if(NOT heading MATCHES "^expsum \\(([0-9]+\\.[0-9]+\\.[0-9]+)\\) ")
    message(FATAL_ERROR "${file}: the first line is not 'expsum (MAJOR.MINOR.PATCH) ...'")
  endif()
  set(version ${CMAKE_MATCH_1})
  set(date "")
  foreach(line IN LISTS lines)
    # " -- Name <address>  Fri, 18 Dec 2026 12:00:00 +0000", the entry's end
    if(line MATCHES "^ -- .*>  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([-+])([0-9][0-9])([0-9][0-9])$")
      set(date ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} ${CMAKE_MATCH_5}
               ${CMAKE_MATCH_6} ${CMAKE_MATCH_7} ${CMAKE_MATCH_8} ${CMAKE_MATCH_9})
      break()
    endif()
  endforeach()
  if(NOT date)
    message(FATAL_ERROR "${file}: the newest entry has no trailer line ' -- NAME <ADDRESS>  DATE' with an RFC 5322 date")
  endif()
  list(POP_FRONT date day month_name year hour minute second sign offset_hours offset_minutes)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND months ${month_name} month)
  if(month LESS 0)
    message(FATAL_ERROR "${file}: no month '${month_name}'")
  endif()
  math(EXPR month "${month} + 1")
  # Days since 1970-01-01 of a Gregorian date, for years from 1970 on
  # (H. Hinnant's days_from_civil).
  set(y ${year})
  if(month LESS_EQUAL 2)
    math(EXPR y "${y} - 1")
    math(EXPR shifted_month "${month} + 9")
  else()
    math(EXPR shifted_month "${month} - 3")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR year_of_era "${y} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${shifted_month} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  # CMake's math reads a leading zero as decimal.
  math(EXPR epoch "${days} * 86400 + ${hour} * 3600 + ${minute} * 60 + ${second} - (${sign}1) * (${offset_hours} * 3600 + ${offset_minutes} * 60)")
  math(EXPR month_padded "100 + ${month}")
  string(SUBSTRING ${month_padded} 1 2 month_padded)
  math(EXPR day_padded "100 + ${day}")
  string(SUBSTRING ${day_padded} 1 2 day_padded)
  set(EXPSUM_CHANGELOG_VERSION ${version} PARENT_SCOPE)
  set(EXPSUM_RELEASE_EPOCH ${epoch} PARENT_SCOPE)
  set(EXPSUM_RELEASE_DATE "${year}-${month_padded}-${day_padded}" PARENT_SCOPE)
endfunction()
