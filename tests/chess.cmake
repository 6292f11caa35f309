# The self-play positions of `borvik datagen`: their format, grouping by game and
# repetition under one seed.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME chess_datagen
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/datagen/check_datagen.py
            $<TARGET_FILE:borvik>)
  set_tests_properties(chess_datagen PROPERTIES TIMEOUT 600)
endif()
