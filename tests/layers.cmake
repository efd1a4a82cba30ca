# The layout of the sources, checked by ctest (test "layout"): a script for
# cmake -P, so it needs nothing but CMake.
#
#   cmake -DSOURCES=/path/to/src -P tests/layers.cmake
#
# The sources stand in one folder a layer, each layer resting on those
# before it: text < platform < book < gradefile < dialogue. It fails, and
# names every file at fault, where
#   - a source stands outside the layers' folders;
#   - an #include "..." names no header of its own layer or a lower one
#     (an include that runs upward, or names no header of the layers);
#   - the includes within a layer run in a circle;
#   - a conditional on _WIN32 or _WIN64 (#ifdef, #ifndef, #if defined(...),
#     #elif) stands outside src/platform/, the only layer that knows the
#     system.

cmake_minimum_required(VERSION 3.20)

# The files whose conditionals on _WIN32 are still being moved into
# src/platform/ by this round's work on the platform; until they are, they
# are let pass. The list is to be empty once that work is merged.
set(win32_still_moving
  gradefile/gradefile.cpp
  gradefile/keeping.cpp)

set(layers text platform book gradefile dialogue)

if(NOT SOURCES)
  message(FATAL_ERROR "layers.cmake: give the source folder, -DSOURCES=.../src")
endif()
file(GLOB_RECURSE files RELATIVE "${SOURCES}" "${SOURCES}/*.h" "${SOURCES}/*.cpp"
  "${SOURCES}/*.rc.in")
list(SORT files)
set(faults "")

# The rank of the layer a path within the sources stands in ("book/x.h" 2),
# -1 where it stands in none.
function(layer_rank path out)
  string(REGEX MATCH "^[^/]+/" folder "${path}")
  string(REGEX REPLACE "/$" "" folder "${folder}")
  list(FIND layers "${folder}" rank)
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

set(nodes "")  # the files whose includes within their own layer are followed
foreach(file IN LISTS files)
  layer_rank("${file}" rank)
  if(rank EQUAL -1)
    string(APPEND faults "  ${file}: stands in no layer's folder\n")
    continue()
  endif()
  file(STRINGS "${SOURCES}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(edges_${file} "")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    layer_rank("${header}" header_rank)
    if(header_rank EQUAL -1 OR NOT EXISTS "${SOURCES}/${header}")
      string(APPEND faults "  ${file}: includes \"${header}\", no header of the layers\n")
    elseif(header_rank GREATER rank)
      string(APPEND faults "  ${file}: includes \"${header}\", of a higher layer\n")
    elseif(header_rank EQUAL rank)
      list(APPEND edges_${file} "${header}")
    endif()
  endforeach()
  list(APPEND nodes "${file}")

  file(STRINGS "${SOURCES}/${file}" conditionals
    REGEX "^[ \t]*#[ \t]*(if|ifdef|ifndef|elif)[ \t(!].*_WIN(32|64)")
  if(conditionals AND NOT file MATCHES "^platform/")
    list(FIND win32_still_moving "${file}" moving)
    if(moving EQUAL -1)
      list(GET conditionals 0 first)
      string(STRIP "${first}" first)
      string(APPEND faults "  ${file}: \"${first}\" outside src/platform/\n")
    endif()
  endif()
endforeach()

# Circles: files that include nothing left of their layer are taken away,
# again and again, and so are files that nothing left includes; what is left
# stands in a circle of includes, or between two.
set(left ${nodes})
set(taken_one TRUE)
while(taken_one)
  set(taken_one FALSE)
  set(included "")
  foreach(file IN LISTS left)
    foreach(header IN LISTS edges_${file})
      if("${header}" IN_LIST left)
        list(APPEND included "${header}")
      endif()
    endforeach()
  endforeach()
  set(still "")
  foreach(file IN LISTS left)
    set(includes_left FALSE)
    foreach(header IN LISTS edges_${file})
      if("${header}" IN_LIST left)
        set(includes_left TRUE)
        break()
      endif()
    endforeach()
    if(includes_left AND "${file}" IN_LIST included)
      list(APPEND still "${file}")
    else()
      set(taken_one TRUE)
    endif()
  endforeach()
  set(left ${still})
endwhile()
foreach(file IN LISTS left)
  set(within "")
  foreach(header IN LISTS edges_${file})
    if("${header}" IN_LIST left)
      list(APPEND within "${header}")
    endif()
  endforeach()
  list(JOIN within ", " within)
  string(APPEND faults "  ${file}: in a circle of includes, through ${within}\n")
endforeach()

if(faults)
  message(FATAL_ERROR "The layout of the sources (text < platform < book < gradefile < "
    "dialogue) is broken:\n${faults}")
endif()
list(LENGTH files count)
message(STATUS "${count} sources, every include downward or within its layer with no circle")
