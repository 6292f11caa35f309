# Scripted UCI sessions against the built engine (python3 driver, Stockfish as the
# legality arbiter), one CTest test per session, and the self-play games.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND AND EXISTS /usr/games/stockfish)
  set(uci_dir ${CMAKE_CURRENT_SOURCE_DIR}/uci)
  set(uci_sessions
    uci_lines isready position_echo position_moves
    go_clock_movestogo go_clock_increment go_movetime go_depth go_nodes
    go_infinite_stop go_ponder stop_at_once go_while_searching go_before_isready
    depth_cap_idle score_view no_legal_moves output_order quit end_of_input
    bad_position bad_move_command overlong_input crlf_input ignored_and_console)
  foreach(name ${uci_sessions})
    add_test(NAME uci_session_${name}
      COMMAND ${Python3_EXECUTABLE} ${uci_dir}/sessions.py $<TARGET_FILE:borvik> ${name})
    set_tests_properties(uci_session_${name} PROPERTIES TIMEOUT 600)
  endforeach()
  add_test(NAME uci_selfplay
    COMMAND ${Python3_EXECUTABLE} ${uci_dir}/selfplay.py $<TARGET_FILE:borvik>)
  set_tests_properties(uci_selfplay PROPERTIES TIMEOUT 1800)
  # A minute of seeded random dialogue (a new seed each run; a failure prints the seed).
  add_test(NAME uci_soak
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/soak/soak.py --seconds 60
            --allow-early-bestmove-on-mated-root $<TARGET_FILE:borvik>)
  set_tests_properties(uci_soak PROPERTIES TIMEOUT 600)
else()
  message(STATUS "UCI sessions skipped: python3 or /usr/games/stockfish missing")
endif()
