# The distributed search under a real MPI library: UCI sessions with 2, 3 and 4 processes
# (oversubscribed where cores are few), legality checked against Stockfish, and the
# processes' own counters showing that work, results and stops crossed between them.
if(BORVIK_MPI)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND AND EXISTS /usr/games/stockfish)
    foreach(np 2 3 4)
      foreach(session limits stop game)
        add_test(NAME dist_mpi_${session}_np${np}
          COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/dist/mpi_sessions.py
                  ${MPIEXEC_EXECUTABLE} ${np} $<TARGET_FILE:borvik> ${session})
        # OpenMPI refuses to run as root unless told; only these tests get the permission.
        set_tests_properties(dist_mpi_${session}_np${np} PROPERTIES TIMEOUT 900
          ENVIRONMENT "OMPI_ALLOW_RUN_AS_ROOT=1;OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1"
          RUN_SERIAL TRUE)
      endforeach()
    endforeach()
    set(mpi_root_env "OMPI_ALLOW_RUN_AS_ROOT=1;OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1")
    # A minute of seeded random dialogue with 4 processes.
    add_test(NAME dist_soak_np4
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/soak/soak.py --seconds 60
              --mpiexec ${MPIEXEC_EXECUTABLE} --np 4
              $<TARGET_FILE:borvik>)
    set_tests_properties(dist_soak_np4 PROPERTIES TIMEOUT 600 ENVIRONMENT "${mpi_root_env}")
    # A worker, or the master, killed during a search ends the whole engine.
    foreach(victim worker master)
      add_test(NAME dist_lost_${victim}
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/dist/lost_process.py
                ${MPIEXEC_EXECUTABLE} $<TARGET_FILE:borvik> ${victim} 4)
      set_tests_properties(dist_lost_${victim} PROPERTIES TIMEOUT 300
        ENVIRONMENT "${mpi_root_env}")
    endforeach()
    # 15 processes on 2 cores still answer stop and isready promptly; alone, so that the
    # figures are its own.
    add_test(NAME dist_overload_np15
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/dist/overload.py
              ${MPIEXEC_EXECUTABLE} $<TARGET_FILE:borvik> 15 0,1 10)
    set_tests_properties(dist_overload_np15 PROPERTIES TIMEOUT 900
      ENVIRONMENT "${mpi_root_env}" RUN_SERIAL TRUE)
    # The same engine on two hosts made of network namespaces (needs root and `ip`; fails
    # where namespaces cannot be made, unless BORVIK_SKIP_NETNS=1 lets it report a skip).
    foreach(np 2 3 4)
      add_test(NAME dist_two_hosts_np${np}
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/dist/two_hosts.py
                ${MPIEXEC_EXECUTABLE} ${np} $<TARGET_FILE:borvik>)
      set_tests_properties(dist_two_hosts_np${np} PROPERTIES TIMEOUT 900
        ENVIRONMENT "OMPI_ALLOW_RUN_AS_ROOT=1;OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1"
        SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
    endforeach()
  else()
    message(STATUS "MPI sessions skipped: python3 or /usr/games/stockfish missing")
  endif()
endif()

# The engine simulated in one process (bench_sim --test): random short searches with 2 to
# 64 processes, latencies, jitter, slow processes and stop, ponderhit or position at random
# virtual times, every run checked. The seeds are fixed, so a failure repeats with
# `bench_sim --test --seed S --seeds 1`; about a minute in a release build.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(sim_seeds 500)
else()
  set(sim_seeds 60)
endif()
add_test(NAME dist_sim_seeds COMMAND $<TARGET_FILE:bench_sim> --test --seed 1 --seeds ${sim_seeds})
set_tests_properties(dist_sim_seeds PROPERTIES TIMEOUT 600)
