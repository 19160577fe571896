# The changelog's top entry read as SOURCE_DATE_EPOCH: each date of the table
# in seconds as `date -d DATE +%s` gives them, across leap days, the turn of
# the year and zones either side of UTC; a changelog without a dated trailer
# stops the configuration.
#
#   cmake -DSOURCE_DIR=... -DSCRATCH=... [-DUNDATED=ON] -P source_date_epoch_test.cmake
include(${SOURCE_DIR}/cmake/source_date_epoch.cmake)

if(UNDATED)
  file(WRITE ${SCRATCH}/changelog "conftrade (2.0.0) unstable; urgency=medium\n\n  * Newer.\n\n -- the authors <a@b.invalid>\n")
  changelog_date_epoch(${SCRATCH}/changelog epoch)
  message(SEND_ERROR "an undated changelog gave ${epoch}")
  return()
endif()

set(cases
    "Tue, 22 Dec 2026 12:00:00 +0000=1797940800"
    "Thu, 01 Jan 1970 00:00:00 +0000=0"
    "Thu, 29 Feb 2024 23:59:59 +0100=1709247599"
    "Wed, 1 Mar 2000 08:09:07 -0530=951917947"
    "Tue, 08 Dec 2026 09:08:09 +0000=1796720889"
    "Wed, 09 Sep 2026 00:00:00 +0000=1788912000")
foreach(case IN LISTS cases)
  string(REPLACE "=" ";" parts "${case}")
  list(GET parts 0 date)
  list(GET parts 1 expected)
  # The top entry counts, not the ones below it.
  file(WRITE ${SCRATCH}/changelog
       "conftrade (2.0.0) unstable; urgency=medium\n\n  * Newer.\n\n -- the authors <a@b.invalid>  ${date}\n\n"
       "conftrade (1.0.0) unstable; urgency=medium\n\n  * Older.\n\n -- the authors <a@b.invalid>  Mon, 21 Dec 2026 12:00:00 +0000\n")
  changelog_date_epoch(${SCRATCH}/changelog epoch)
  if(NOT epoch STREQUAL expected)
    message(SEND_ERROR "${date}: ${epoch}, not ${expected}")
  endif()
endforeach()
