# changelog_date_epoch(<changelog> <variable>)
#
# Sets <variable> to the date of the Debian changelog's top entry in seconds
# since 1970, UTC: the entry's trailer line, " -- name <mail>  Tue, 22 Dec
# 2026 12:00:00 +0000" (RFC 5322), read as dpkg-parsechangelog reads it. A
# changelog without such a line stops the configuration: a date taken from
# the clock instead would make every build differ.
function(changelog_date_epoch changelog variable)
  file(STRINGS ${changelog} trailers REGEX "^ -- ")
  list(GET trailers 0 trailer)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  if(NOT trailer MATCHES
     ">  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([+-])([0-9][0-9])([0-9][0-9])$")
    message(FATAL_ERROR "${changelog}: the top entry's trailer line has no date in the form \"Tue, 22 Dec 2026 12:00:00 +0000\": ${trailer}")
  endif()
  set(day ${CMAKE_MATCH_1})
  list(FIND months ${CMAKE_MATCH_2} month)
  set(year ${CMAKE_MATCH_3})
  # Two-digit fields with a 1 before them and 100 taken off: "08" stays
  # decimal whatever math() makes of a leading zero.
  math(EXPR hour "1${CMAKE_MATCH_4} - 100")
  math(EXPR minute "1${CMAKE_MATCH_5} - 100")
  math(EXPR second "1${CMAKE_MATCH_6} - 100")
  math(EXPR zone_hours "1${CMAKE_MATCH_8} - 100")
  math(EXPR zone_minutes "1${CMAKE_MATCH_9} - 100")
  set(zone_sign ${CMAKE_MATCH_7})
  if(month LESS 0)
    message(FATAL_ERROR "${changelog}: the top entry's trailer line names no month: ${trailer}")
  endif()
  # Days since 1970-01-01 of the civil date (Howard Hinnant's algorithm; the
  # year counted from March, so the leap day ends it).
  math(EXPR m "${month} + 1")
  if(m LESS_EQUAL 2)
    math(EXPR y "${year} - 1")
    math(EXPR shifted "${m} + 9")
  else()
    set(y ${year})
    math(EXPR shifted "${m} - 3")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR year_of_era "${y} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${shifted} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  math(EXPR epoch "${days} * 86400 + ${hour} * 3600 + ${minute} * 60 + ${second} - (${zone_sign}1) * (${zone_hours} * 3600 + ${zone_minutes} * 60)")
  set(${variable} ${epoch} PARENT_SCOPE)
endfunction()
