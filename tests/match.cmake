# The match runner (bench/match.py): its notation and scoring helpers, its verdicts on
# engines that misbehave, its engine-process class (shared with the UCI test driver), and
# a short match of the built engine against itself; the statistics of game pairs and the
# sequential test's stopping rule; the reader of ECO lines and the committed opening book;
# the ladder's table and data over rounds and builds.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND AND EXISTS /usr/games/stockfish)
  foreach(name notation faults processes selfplay)
    add_test(NAME match_${name}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/uci/match_games.py
              $<TARGET_FILE:borvik> ${name})
    set_tests_properties(match_${name} PROPERTIES TIMEOUT 600)
  endforeach()
  foreach(name statistics stopping)
    add_test(NAME match_${name}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/uci/match_sprt.py
              $<TARGET_FILE:borvik> ${name})
    set_tests_properties(match_${name} PROPERTIES TIMEOUT 600)
  endforeach()
  foreach(name eco book)
    add_test(NAME match_${name}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/uci/match_book.py
              $<TARGET_FILE:borvik> ${name})
    set_tests_properties(match_${name} PROPERTIES TIMEOUT 600)
  endforeach()
  add_test(NAME match_ladder
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/uci/match_ladder.py
            $<TARGET_FILE:borvik>)
  set_tests_properties(match_ladder PROPERTIES TIMEOUT 600)
else()
  message(STATUS "match runner tests skipped: python3 or /usr/games/stockfish missing")
endif()
