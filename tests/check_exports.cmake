# Fails unless the dynamic symbol table defines exactly the library's operations.
execute_process(COMMAND nm -D --defined-only ${MODULE} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[ \t][TDBRVW] [^\n]+" entries "${symbols}")
set(found "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^[ \t][TDBRVW] " "" name "${entry}")
  string(REGEX REPLACE "@.*$" "" name "${name}")
  list(APPEND found ${name})
endforeach()
list(SORT found)
set(expected BoundaryFitting BoundaryFittingWithWorkspace BuildPhaseImageSet ColourFitting CornerFitting
  CornerFittingWithCorners CreateFittingWorkspace DestroyFittingWorkspace GetCornerAdress GetCornerPosition
  TrackerCreate TrackerDestroy TrackerNext)
if(NOT "${found}" STREQUAL "${expected}")
  message(FATAL_ERROR "exported: ${found}\nexpected: ${expected}")
endif()
