# Scripted UCI sessions against the built engine (python3 driver, Stockfish as the
# legality arbiter), one CTest test per session, and the self-play games.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND AND EXISTS /usr/games/stockfish)
  set(uci_dir ${CMAKE_CURRENT_SOURCE_DIR}/uci)
  set(uci_sessions
    uci_lines isready position_echo position_moves
    go_clock_movestogo go_clock_increment go_movetime go_depth go_nodes
    go_infinite_stop go_ponder stop_at_once go_while_searching go_before_isready
    depth_cap_idle score_view no_legal_moves output_order debug_lines quit end_of_input
    bad_position bad_move_command overlong_input crlf_input ignored_and_console
    node_counts go_nodes_bounds one_line_form centipawns options hash_rss
    infinite_on_mated_root long_game perft_deep searchmoves mate_search
    position_during_search bench_command chess960 multipv
    wdl_and_strength)
  foreach(name ${uci_sessions})
    add_test(NAME uci_session_${name}
      COMMAND ${Python3_EXECUTABLE} ${uci_dir}/sessions.py $<TARGET_FILE:borvik> ${name})
    set_tests_properties(uci_session_${name} PROPERTIES TIMEOUT 600
      ENVIRONMENT "BENCH_SEARCH=$<TARGET_FILE:bench_search>")
  endforeach()
  if(BORVIK_MPI)
    # The same sessions with a worker process beside the master.
    foreach(name go_nodes_bounds one_line_form options infinite_on_mated_root long_game
                 searchmoves mate_search position_during_search debug_lines multipv
                 wdl_and_strength)
      add_test(NAME uci_session_${name}_np2
        COMMAND ${Python3_EXECUTABLE} ${uci_dir}/sessions.py $<TARGET_FILE:borvik> ${name})
      set_tests_properties(uci_session_${name}_np2 PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE
        ENVIRONMENT "BORVIK_LAUNCH=${MPIEXEC_EXECUTABLE} -np 2 --oversubscribe;OMPI_ALLOW_RUN_AS_ROOT=1;OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1")
    endforeach()
    # The run command a GUI is given: builds its own release MPI engine on first use.
    add_test(NAME uci_run_script_processes
      COMMAND ${Python3_EXECUTABLE} ${uci_dir}/sessions.py $<TARGET_FILE:borvik> run_script)
    set_tests_properties(uci_run_script_processes PROPERTIES TIMEOUT 1500 RUN_SERIAL TRUE
      ENVIRONMENT "RUN_SH=${CMAKE_SOURCE_DIR}/scripts/run.sh;BORVIK_BUILD_DIR=${CMAKE_BINARY_DIR}/run-sh;BORVIK_JOBS=4")
  endif()
  # A second client family: xboard through Debian's polyglot adapter.
  if(EXISTS /usr/games/polyglot)
    add_test(NAME uci_polyglot_game
      COMMAND ${Python3_EXECUTABLE} ${uci_dir}/polyglot_game.py /usr/games/polyglot
              $<TARGET_FILE:borvik>)
    set_tests_properties(uci_polyglot_game PROPERTIES TIMEOUT 900)
  else()
    message(STATUS "polyglot game skipped: /usr/games/polyglot missing (apt-get install polyglot)")
  endif()
  add_test(NAME uci_selfplay
    COMMAND ${Python3_EXECUTABLE} ${uci_dir}/selfplay.py $<TARGET_FILE:borvik>)
  set_tests_properties(uci_selfplay PROPERTIES TIMEOUT 1800)
  # A minute of seeded random dialogue (a new seed each run; a failure prints the seed).
  add_test(NAME uci_soak
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/soak/soak.py --seconds 60
            $<TARGET_FILE:borvik>)
  set_tests_properties(uci_soak PROPERTIES TIMEOUT 600)
else()
  message(STATUS "UCI sessions skipped: python3 or /usr/games/stockfish missing")
endif()
