# Checks the layering of the source folders from the #include "..." lines of every source and
# header: a folder may include from its own layer and the layers below it, never from one above.
# The tests run it (ctest -R layering); by hand, from the checkout:
#
#   cmake -DQUILLORA_LAYERING_ROOT=$PWD -P cmake/LayeringCheck.cmake
#
# Each break is printed as "<file>:<line>: #include "<path>": <why>" and the script fails.
# Folders that hold a CMakeCache.txt (build trees) and hidden folders are not read.

cmake_minimum_required(VERSION 3.25)

if(NOT QUILLORA_LAYERING_ROOT)
  message(FATAL_ERROR "Give the checkout with -DQUILLORA_LAYERING_ROOT=<folder>")
endif()
set(root "${QUILLORA_LAYERING_ROOT}")

# The layers, bottom to top, each with the top-level folders in it (the target graph in the
# folders' CMakeLists.txt says the same). A file belongs to the layer of its top-level folder,
# wherever it sits below it: tests, fuzzers and test support included. The shared test support
# (platform/*/testing) is in the bottom layer, so every test may use it; a folder's own test
# helpers (ui/tests/KitTest.h) serve the tests of its layer and those above.
set(layer_names
  "the platform layer"
  "the libraries"
  "network's base library"
  "the components"
  "the app kit"
  "the modules"
  "the programs")
set(layer_0 platform cmake)  # cmake/: the fuzzers' replay driver, which includes none of ours
set(layer_1 Libs)
set(layer_2 network)
set(layer_3 indicators refresh side_menu rich_label image_cache keyboard)
set(layer_4 ui Commons Tools)
set(layer_5 Modules)
set(layer_6 app service assets bench)

# The one exception: the service client shows the loading overlay, the HUD and alerts, and the
# page request front asks the pages' scroll views whether a pull-to-refresh runs and refreshes its
# page, so these sources of network/ (and the client's test, which watches what the client
# shows) may include from the app kit.
set(kit_users network/MWNetwork.cpp network/Api.cpp network/tests/ServiceClientTest.cpp)
set(kit_layer 4)

# Folders that a target puts on its include path besides the checkout (keyboard's tests use the
# platform UI test helpers by bare name).
set(include_dirs platform/ui/tests)

list(LENGTH layer_names layer_count)
math(EXPR top_layer "${layer_count} - 1")
foreach(layer RANGE ${top_layer})
  foreach(folder IN LISTS layer_${layer})
    set(layer_of_${folder} ${layer})
  endforeach()
endforeach()

# The files to read: sources and headers under every top-level folder but build trees.
set(patterns *.h *.hpp *.cpp *.cc *.c)
list(TRANSFORM patterns PREPEND "${root}/" OUTPUT_VARIABLE top_patterns)
file(GLOB files RELATIVE "${root}" LIST_DIRECTORIES false ${top_patterns})
file(GLOB entries RELATIVE "${root}" "${root}/*")
foreach(entry IN LISTS entries)
  if(NOT IS_DIRECTORY "${root}/${entry}" OR entry MATCHES "^\\." OR EXISTS "${root}/${entry}/CMakeCache.txt")
    continue()
  endif()
  list(TRANSFORM patterns PREPEND "${root}/${entry}/" OUTPUT_VARIABLE folder_patterns)
  file(GLOB_RECURSE found RELATIVE "${root}" LIST_DIRECTORIES false ${folder_patterns})
  list(APPEND files ${found})
endforeach()
list(REMOVE_DUPLICATES files)
list(SORT files)

set(breaks 0)
macro(report text)
  message(NOTICE "${text}")
  math(EXPR breaks "${breaks} + 1")
endmacro()

# Sets <out> to the number of the line of <file> that holds <text>, searching from character
# <from> on; <from> moves past it, so that equal lines are found in turn.
function(line_of file text from_var out)
  file(READ "${root}/${file}" content)
  string(SUBSTRING "${content}" ${${from_var}} -1 rest)
  string(FIND "${rest}" "${text}" offset)
  math(EXPR at "${${from_var}} + ${offset}")
  string(SUBSTRING "${content}" 0 ${at} before)
  string(REGEX MATCHALL "\n" newlines "${before}")
  list(LENGTH newlines count)
  math(EXPR line "${count} + 1")
  string(LENGTH "${text}" length)
  math(EXPR next "${at} + ${length}")
  set(${from_var} ${next} PARENT_SCOPE)
  set(${out} ${line} PARENT_SCOPE)
endfunction()

# Sets <out> to the file (relative to the checkout) that '#include "<path>"' in <file> reaches:
# next to <file> first, then from the checkout and the extra include folders; empty if none.
function(resolve file path out)
  get_filename_component(dir "${file}" DIRECTORY)
  set(candidates "${path}")
  if(dir)
    set(candidates "${dir}/${path}")
  endif()
  list(APPEND candidates "${path}")
  foreach(include_dir IN LISTS include_dirs)
    list(APPEND candidates "${include_dir}/${path}")
  endforeach()
  foreach(candidate IN LISTS candidates)
    cmake_path(SET normal NORMALIZE "${candidate}")
    if(NOT normal MATCHES "^\\.\\./" AND EXISTS "${root}/${normal}" AND NOT IS_DIRECTORY "${root}/${normal}")
      set(${out} "${normal}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" folder "${file}")
  if(NOT DEFINED layer_of_${folder})
    report("${file}: ${folder} has no layer in cmake/LayeringCheck.cmake")
    continue()
  endif()
  set(layer ${layer_of_${folder}})
  set(reach ${layer})
  if(file IN_LIST kit_users)
    set(reach ${kit_layer})
  endif()
  list(GET layer_names ${layer} layer_name)

  file(STRINGS "${root}/${file}" lines ENCODING UTF-8 REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  set(from 0)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" path "${line}")
    resolve("${file}" "${path}" target)
    set(why "")
    if(NOT target)
      set(why "not found in the checkout")
    else()
      string(REGEX MATCH "^[^/]+" target_folder "${target}")
      if(NOT DEFINED layer_of_${target_folder})
        set(why "${target} is in ${target_folder}, which has no layer")
      elseif(layer_of_${target_folder} GREATER reach)
        list(GET layer_names ${layer_of_${target_folder}} target_name)
        set(why "${target} is in ${target_name}, above ${folder} (${layer_name})")
      endif()
    endif()
    if(why)
      line_of("${file}" "${line}" from number)
      report("${file}:${number}: #include \"${path}\": ${why}")
    endif()
  endforeach()
endforeach()

if(breaks GREATER 0)
  message(FATAL_ERROR "${breaks} includes break the layering (cmake/LayeringCheck.cmake has the layers)")
endif()
list(LENGTH files file_count)
message(STATUS "Layering holds in ${file_count} sources and headers")
