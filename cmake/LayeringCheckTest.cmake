# Runs cmake/LayeringCheck.cmake on a small tree written here and checks that it reports exactly
# the planted breaks, at their lines, and fails.
#
#   cmake -DQUILLORA_LAYERING_CHECK=<LayeringCheck.cmake> -DQUILLORA_LAYERING_FIXTURE=<folder> -P ...
#
# The folder is emptied and filled anew.

cmake_minimum_required(VERSION 3.25)

set(tree "${QUILLORA_LAYERING_FIXTURE}")
file(REMOVE_RECURSE "${tree}")

# <file that includes>|<path as written>|<file it reaches, none if empty>|<what the report says,
# none if empty>. A file's includes go in the order given, after a comment and a blank line.
set(cases
  # below and beside
  "ui/Kit.cpp|platform/ui/View.h|platform/ui/View.h|"
  "ui/Kit.cpp|Commons/Button/NXButton.h|Commons/Button/NXButton.h|"
  "ui/Kit.cpp|image_cache/Cache.h|image_cache/Cache.h|"
  "Modules/Head/Head.cpp|Modules/Common/Shared.h|Modules/Common/Shared.h|"
  "Libs/HTTPLayer/Session.cpp|Session.h|Libs/HTTPLayer/Session.h|"
  "app/tests/Shell.cpp|service/Service.h|service/Service.h|"
  "bench/Start.cpp|app/AppDelegate.h|app/AppDelegate.h|"
  # above
  "platform/core/Value.h|Libs/HTTPLayer/Session.h|Libs/HTTPLayer/Session.h|Libs/HTTPLayer/Session.h is in the libraries, above platform (the platform layer)"
  "Libs/HTTPLayer/Session.cpp|network/NXServer.h|network/NXServer.h|network/NXServer.h is in network's base library, above Libs (the libraries)"
  "refresh/Pull.cpp|ui/c.h|ui/c.h|ui/c.h is in the app kit, above refresh (the components)"
  "refresh/Pull.cpp|Pull.h|refresh/Pull.h|"
  "refresh/Pull.cpp|../Modules/Main/List.h|Modules/Main/List.h|Modules/Main/List.h is in the modules, above refresh (the components)"
  "Commons/Controller/Root.cpp|Modules/Main/List.h|Modules/Main/List.h|Modules/Main/List.h is in the modules, above Commons (the app kit)"
  "Modules/Head/Head.cpp|app/AppDelegate.h|app/AppDelegate.h|app/AppDelegate.h is in the programs, above Modules (the modules)"
  # the service client's use of the kit, and no further
  "network/NXServer.cpp|ui/c.h|ui/c.h|ui/c.h is in the app kit, above network (network's base library)"
  "network/MWNetwork.cpp|Tools/LoadingView/LoadingView.h|Tools/LoadingView/LoadingView.h|"
  "network/Api.cpp|Commons/Controller/Root.h|Commons/Controller/Root.h|"
  "network/MWNetwork.cpp|Modules/Main/List.h|Modules/Main/List.h|Modules/Main/List.h is in the modules, above network (network's base library)"
  # tests, at their folder's layer
  "Modules/Main/tests/ListTests.cpp|ui/tests/KitTest.h|ui/tests/KitTest.h|"
  "keyboard/tests/BarTests.cpp|UiTest.h|platform/ui/tests/UiTest.h|"
  "ui/tests/KitTests.cpp|Modules/Main/List.h|Modules/Main/List.h|Modules/Main/List.h is in the modules, above ui (the app kit)"
  "refresh/tests/PullTests.cpp|ui/tests/KitTest.h|ui/tests/KitTest.h|ui/tests/KitTest.h is in the app kit, above refresh (the components)"
  # what the check cannot place
  "ui/Kit.cpp|Gone.h||not found in the checkout"
  "ui/Kit.cpp|../../outside/Gone.h||not found in the checkout"
  "side_menu/Menu.cpp|stray/Thing.h|stray/Thing.h|stray/Thing.h is in stray, which has no layer"
  # a build tree's sources are not read
  "build-x/Unity.cpp|Modules/Main/List.h|Modules/Main/List.h|"
)
# Reports about whole files: those in a folder with no layer.
set(file_reports "stray/Thing.h: stray has no layer in cmake/LayeringCheck.cmake")
file(WRITE "${tree}/build-x/CMakeCache.txt" "")

set(expected ${file_reports})
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 includer)
  list(GET fields 1 path)
  list(GET fields 2 reached)
  list(GET fields 3 says)
  if(NOT DEFINED lines_${includer})
    file(WRITE "${tree}/${includer}" "// written by the layering check's test\n\n")
    set(lines_${includer} 2)
  endif()
  file(APPEND "${tree}/${includer}" "#include \"${path}\"\n")
  math(EXPR lines_${includer} "${lines_${includer}} + 1")
  if(reached AND NOT EXISTS "${tree}/${reached}")
    file(WRITE "${tree}/${reached}" "#pragma once\n")
  endif()
  if(says)
    list(APPEND expected "${includer}:${lines_${includer}}: #include \"${path}\": ${says}")
  endif()
endforeach()

execute_process(
  COMMAND "${CMAKE_COMMAND}" -DQUILLORA_LAYERING_ROOT=${tree} -P "${QUILLORA_LAYERING_CHECK}"
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)

# The reports are the lines that name a file of the tree; each must be one that is expected, and
# every expected one must be there.
string(REPLACE "\n" ";" err_lines "${err}")
set(reported "")
foreach(line IN LISTS err_lines)
  if(line MATCHES "^[A-Za-z_-]+/[^ ]*:")
    list(APPEND reported "${line}")
  endif()
endforeach()
set(faults "")
foreach(line IN LISTS expected)
  if(NOT line IN_LIST reported)
    string(APPEND faults "not reported: ${line}\n")
  endif()
endforeach()
foreach(line IN LISTS reported)
  if(NOT line IN_LIST expected)
    string(APPEND faults "reported, not expected: ${line}\n")
  endif()
endforeach()
if(result EQUAL 0)
  string(APPEND faults "the check passed a tree with breaks\n")
endif()
if(faults)
  message(FATAL_ERROR "${faults}The check said:\n${out}${err}")
endif()
list(LENGTH expected count)
message(STATUS "The check reports the ${count} planted breaks and fails")
