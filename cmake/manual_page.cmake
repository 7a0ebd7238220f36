# Turns the manual page's scdoc source into roff: cmake -DSCDOC=... -DSOURCE=... -DOUTPUT=... -P.
# The page is set without hyphenation and with a ragged right margin, so that options, messages
# and file names are never split across lines.
execute_process(COMMAND ${SCDOC} INPUT_FILE ${SOURCE} OUTPUT_VARIABLE roff RESULT_VARIABLE failed)
if(NOT failed EQUAL 0)
  message(FATAL_ERROR "scdoc could not read ${SOURCE}")
endif()
string(REGEX REPLACE "(\n\\.TH [^\n]*\n)" "\\1.nh\n.ad l\n" roff "${roff}")
file(WRITE ${OUTPUT} "${roff}")
