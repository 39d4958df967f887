# nabor_add_layer(NAME name LINKS lib...)
# One engine layer: a static library of every *.cpp of the calling folder
# except the *_test.cpp files, which make the layer's test executable
# (name_tests). Sources are picked up by pattern so that a layer's modules
# can grow side by side.
function(nabor_add_layer)
  cmake_parse_arguments(L "" "NAME" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(REMOVE_ITEM sources ${tests})
  add_library(${L_NAME} STATIC ${sources})
  target_include_directories(${L_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${L_NAME} PUBLIC ${L_LINKS})
  nabor_add_test(NAME ${L_NAME}_tests SOURCES ${tests} LIBS ${L_NAME})
endfunction()
