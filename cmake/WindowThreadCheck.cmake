# Every test runs with the window layer's thread check on (KV_WINDOW_THREAD_CHECK=1): a window
# touched off the window thread ends the test at once, naming the call (kv::wnd::CheckWindowThread).
# add_test is wrapped so that no test can miss it: a test added anywhere, by kv_add_test or by
# add_test itself, gets the variable appended to its ENVIRONMENT at the end of its folder's
# CMakeLists.txt, after any set_tests_properties(... ENVIRONMENT ...) there, which replaces the
# list. A host's process never sets it.
function(add_test)
  # Each argument passed on as it came, semicolons and empty ones too.
  set(args "")
  if(ARGC GREATER 0)
    math(EXPR last "${ARGC} - 1")
    foreach(k RANGE 0 ${last})
      string(APPEND args " [==[${ARGV${k}}]==]")
    endforeach()
  endif()
  cmake_language(EVAL CODE "_add_test(${args})")
  if(ARGV0 STREQUAL "NAME")
    set(name "${ARGV1}")
  else()
    set(name "${ARGV0}")
  endif()
  # A deferred call's arguments are read when it runs: the name goes in as text.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL kv_window_thread_check_on [==[${name}]==])")
endfunction()

function(kv_window_thread_check_on name)
  get_test_property("${name}" ENVIRONMENT env)
  if(NOT env OR NOT "KV_WINDOW_THREAD_CHECK=1" IN_LIST env)
    set_property(TEST "${name}" APPEND PROPERTY ENVIRONMENT "KV_WINDOW_THREAD_CHECK=1")
  endif()
endfunction()
