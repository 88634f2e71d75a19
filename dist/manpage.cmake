# Writes a gzip-compressed manual page from a program's --help, as Debian
# installs them: cmake -DPROGRAM=... -DNAME=... -DSUMMARY=... -DVERSION=...
# -DOUT=... -P manpage.cmake
set(ENV{LC_ALL} C.UTF-8)
set(ENV{LANG} C.UTF-8)
set(ENV{LANGUAGE} "")
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed (${rc})")
endif()
string(TOUPPER "${NAME}" upper)
# roff: a backslash is \e, a minus \-, a line may not begin with a period or
# an apostrophe.
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(REPLACE "-" "\\-" summary "${SUMMARY}")
set(page ".TH ${upper} 1 \"\" \"${NAME} ${VERSION}\" \"User Commands\"
.SH NAME
${NAME} \\- ${summary}
.SH DESCRIPTION
.nf
${help}.fi
")
get_filename_component(dir "${OUT}" DIRECTORY)
file(WRITE "${dir}/${NAME}.1" "${page}")
execute_process(COMMAND gzip -9n -c "${dir}/${NAME}.1" OUTPUT_FILE "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed")
endif()
