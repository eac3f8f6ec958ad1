# Checks that no source folder includes a header of a layer above it.
#   cmake -DROOT=<source tree> -P check_layers.cmake
# Each checked folder has a family and a rank; a file may include headers of
# its own family at its rank or below, and of platform/ (rank 0, any family).
# Folders not listed (bench/, fuzz/, addons/, scripts/) are not checked, nor
# are tests (*_test.cc) and test support (testing/ folders): a test drives
# its layer from above, with the real layers over it.
# Fails with one line per offending include.

if(NOT ROOT)
  message(FATAL_ERROR "check_layers: ROOT is not set")
endif()

# folder|family|rank, lowest first within each family.
set(layers
  "platform/win|platform|0" "platform/gdi|platform|0" "platform/net|platform|0"
  "platform/imaging|platform|0" "platform/cairn|platform|0" "platform/ui|platform|0"
  "platform/export.h|platform|0"
  "core|wp|1" "spell|wp|2" "wordproc/doc|wp|3" "wordproc/text|wp|3" "wordproc/objects|wp|4" "wordproc/dialogs|wp|5"
  "wordproc/app|wp|6" "wordproc/res|wp|6" "platform/plugins|wp|7"
  "fulltext/runtime|ft|1" "fulltext/storage|ft|2" "fulltext/collection|ft|3" "fulltext/query|ft|4"
  "fulltext/provider|ft|5"
  "webtool/common|web|1" "webtool/pagerepl|web|2" "webtool/pageimport|web|2" "webtool/pagekeep|web|2")

# Sets <out_family> and <out_rank> for a path of the tree, or leaves them
# empty when no layer holds it.
function(layer_of path out_family out_rank)
  set(family "")
  set(rank "")
  foreach(entry IN LISTS layers)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 folder)
    if(path STREQUAL folder OR path MATCHES "^${folder}/")
      list(GET parts 1 family)
      list(GET parts 2 rank)
      break()
    endif()
  endforeach()
  set(${out_family} "${family}" PARENT_SCOPE)
  set(${out_rank} "${rank}" PARENT_SCOPE)
endfunction()

set(failures "")
foreach(entry IN LISTS layers)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 folder)
  if(NOT IS_DIRECTORY "${ROOT}/${folder}")
    continue()
  endif()
  layer_of("${folder}" self_family self_rank)
  file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/${folder}/*.cc" "${ROOT}/${folder}/*.h")
  foreach(source IN LISTS sources)
    if(source MATCHES "_test\\.cc$" OR source MATCHES "/testing/")
      continue()
    endif()
    file(STRINGS "${ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" header "${line}")
      layer_of("${header}" family rank)
      if(family STREQUAL "" OR family STREQUAL "platform")
        continue()
      endif()
      if(NOT family STREQUAL self_family OR rank GREATER self_rank)
        list(APPEND failures "${source}: includes ${header}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "A lower layer includes a higher one:\n${text}")
endif()
