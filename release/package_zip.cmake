# Run by CPack (External generator) once the install is staged in
# CPACK_TEMPORARY_DIRECTORY: writes SHA256SUMS over the staged files and zips
# them as <CPACK_PACKAGE_FILE_NAME>.zip, every entry under a folder of that
# name. The same commit gives the same bytes in any build folder: entries in
# sorted order, no folder entries, every time set to SOURCE_DATE_EPOCH (from
# the environment, else the time of the last commit of the source tree, else
# the time of the top CMakeLists.txt, which source archives keep), DOS times
# in UTC.

set(stage ${CPACK_TEMPORARY_DIRECTORY})
set(top ${CPACK_PACKAGE_FILE_NAME})
set(cmake ${CPACK_TRAILMARK_CMAKE})

if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(epoch $ENV{SOURCE_DATE_EPOCH})
  set(epoch_from "SOURCE_DATE_EPOCH")
else()
  # The last commit that touched the source tree: in a tree unpacked inside
  # some other checkout, where nothing of it is committed, there is none.
  execute_process(COMMAND git log -1 --format=%ct -- .
    WORKING_DIRECTORY ${CPACK_TRAILMARK_SOURCE_DIR}
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(epoch_from "the commit")
  if(NOT epoch MATCHES "^[0-9]+$")
    file(TIMESTAMP ${CPACK_TRAILMARK_SOURCE_DIR}/CMakeLists.txt epoch "%s" UTC)
    set(epoch_from "CMakeLists.txt, no commit")
  endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "package_zip: no usable time for the archive (got '${epoch}')")
endif()

file(GLOB_RECURSE files RELATIVE ${stage} LIST_DIRECTORIES false ${stage}/*)
list(REMOVE_ITEM files SHA256SUMS)
list(SORT files)
set(sums "")
foreach(f IN LISTS files)
  file(SHA256 ${stage}/${f} hash)
  string(APPEND sums "${hash}  ${f}\n")
endforeach()
file(WRITE ${stage}/SHA256SUMS "${sums}")
file(CHMOD ${stage}/SHA256SUMS PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND files SHA256SUMS)
list(SORT files)

# CPack stages into a folder named after the package, so zipping from its
# parent names every entry top/... .
get_filename_component(work ${stage} DIRECTORY)
get_filename_component(stage_name ${stage} NAME)
if(NOT stage_name STREQUAL top)
  message(FATAL_ERROR "package_zip: staged in ${stage}, expected a folder named ${top}")
endif()
set(list_text "")
foreach(f IN LISTS files)
  string(APPEND list_text "${top}/${f}\n")
endforeach()
file(WRITE ${work}/${top}.files "${list_text}")

set(zip ${work}/${top}.zip)
file(REMOVE ${zip})
execute_process(
  COMMAND ${cmake} -E env TZ=UTC0 SOURCE_DATE_EPOCH=${epoch}
          ${cmake} -E tar cf ${zip} --format=zip --files-from=${top}.files
  WORKING_DIRECTORY ${work} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "package_zip: writing ${zip} failed")
endif()
message(STATUS "package_zip: ${top}.zip, times from ${epoch_from} (${epoch})")
set(CPACK_EXTERNAL_BUILT_PACKAGES ${zip})
