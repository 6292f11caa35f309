# Executable-level tests of the framework: console words, queue test and orderly ends, with
# the built-in transport and, in the MPI variant, under mpiexec with several processes.
find_package(Python3 COMPONENTS Interpreter REQUIRED)

add_test(NAME framework_session_single
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/framework_run.py single $<TARGET_FILE:borvik>
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(framework_session_single PROPERTIES TIMEOUT 600)

if(BORVIK_MPI)
  foreach(np 2 3)
    add_test(NAME framework_session_mpi_${np}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/framework_run.py mpi
              ${MPIEXEC_EXECUTABLE} ${np} $<TARGET_FILE:borvik>
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # OpenMPI refuses root unless told; CI runs as root. Only these tests get the permission.
    set_tests_properties(framework_session_mpi_${np} PROPERTIES TIMEOUT 600
      ENVIRONMENT "OMPI_ALLOW_RUN_AS_ROOT=1;OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1"
      RUN_SERIAL TRUE)
  endforeach()
endif()

if(BORVIK_MPI)
  # Two-process programs over the real MPI library: the communicator's length checks
  # against what MPI really delivered, and a message that arrived while its receiver made
  # no MPI call is seen by the first look.
  foreach(name length_checks first_look)
    add_executable(framework_mpi_${name} ${CMAKE_CURRENT_SOURCE_DIR}/framework_mpi/${name}.cpp)
    target_link_libraries(framework_mpi_${name} PRIVATE borvik_framework)
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/mpi_run_${name}/Error)
    add_test(NAME framework_mpi_${name}
      COMMAND ${MPIEXEC_EXECUTABLE} -np 2 --oversubscribe $<TARGET_FILE:framework_mpi_${name}>
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/mpi_run_${name})
    set_tests_properties(framework_mpi_${name} PROPERTIES TIMEOUT 300
      ENVIRONMENT "OMPI_ALLOW_RUN_AS_ROOT=1;OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1")
  endforeach()
endif()
