# Checks that a zh_CN translation covers every text its sources mark: lupdate runs over the
# sources into a copy of the .ts, which must then hold no unfinished, vanished or obsolete
# message.
#   LUPDATE  the lupdate program
#   SOURCES  the source folder, searched with its subfolders (plugins/core, or src/ for the
#            launcher, as update_translations reads them)
#   TS       the translation file
#   WORK     a scratch folder
file(MAKE_DIRECTORY ${WORK})
get_filename_component(name ${TS} NAME)
set(copy ${WORK}/${name})
file(COPY ${TS} DESTINATION ${WORK})
file(GLOB_RECURSE sources ${SOURCES}/*.cpp ${SOURCES}/*.h)
execute_process(COMMAND ${LUPDATE} -silent -locations none ${sources} -ts ${copy}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "lupdate failed: ${output}")
endif()
file(READ ${copy} text)
string(REGEX MATCHALL "<source>[^<]*</source>[ \n\t]*<translation type=\"(unfinished|vanished|obsolete)\"" missing "${text}")
list(LENGTH missing count)
if(count GREATER 0)
    string(REPLACE ";" "\n" missing "${missing}")
    message(FATAL_ERROR "${count} text(s) without a zh_CN translation in ${name}:\n${missing}")
endif()
string(REGEX MATCHALL "<message" messages "${text}")
list(LENGTH messages total)
message(STATUS "${name}: all ${total} texts translated")
